#pragma once

// What every harness shares: the entry point libFuzzer calls with one input, the input as Qt's
// byte array, and silence for the log lines the parsers write about bad input (they would
// slow a run down by orders of magnitude and say nothing a crash report does not).

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace Fuzzing {

inline QByteArray bytes(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A check of a property every input must keep; a failure ends the run as a crash does.
inline void require(bool holds, const char *what)
{
    if (!holds)
        qFatal("property broken: %s", what);
}

inline const bool quiet = [] {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg) {
            fprintf(stderr, "%s\n", qPrintable(message));
            abort();
        }
    });
    return true;
}();

} // namespace Fuzzing
