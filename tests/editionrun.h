#pragma once

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// The edition follows the name the program runs under. A test of the other edition runs the same
// test program again as a copy named "Tindrel", with the test function (and row) to run.
namespace EditionRun {

// True when `testFunction` (for example "quitting:tindrel-keeps-api-server") passed in the copy.
inline bool passesAsTindrel(const QString &testFunction)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("Tindrel"));
    if (!QFile::copy(QCoreApplication::applicationFilePath(), copy))
        return false;
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(copy, {testFunction});
    return run.waitForFinished(120'000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

} // namespace EditionRun
