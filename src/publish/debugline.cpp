#include "debugline.h"

#include <QMutex>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

static QMutex s_sinkMutex;
static std::function<void(const QString &)> s_sink;

static QString quoted(const QString &text)
{
    QString out = u"\""_s;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += u"\\\""_s; break;
        case '\\': out += u"\\\\"_s; break;
        case '\n': out += u"\\n"_s; break;
        case '\r': out += u"\\r"_s; break;
        case '\t': out += u"\\t"_s; break;
        default: out += c;
        }
    }
    return out + u'"';
}

void printDebugLine(const QString &text)
{
    {
        const QMutexLocker lock(&s_sinkMutex);
        if (s_sink) {
            s_sink(text);
            return;
        }
    }
    const QByteArray line = quoted(text).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

void setDebugLineSink(std::function<void(const QString &)> sink)
{
    const QMutexLocker lock(&s_sinkMutex);
    s_sink = std::move(sink);
}

} // namespace Vorlet::Publish
