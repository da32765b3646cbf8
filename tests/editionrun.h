#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The edition follows the name the program runs under. A test of the other edition runs the same
// test program again as a copy named "Tindrel", with the test function (and row) to run.
namespace EditionRun {

// The environment of a copy: a home and settings of its own inside `folder`. Every copy has the
// same program name, so copies that run at the same time would otherwise share one settings file
// and see each other's library.
inline QProcessEnvironment ownHome(const QTemporaryDir &folder)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = folder.filePath(QStringLiteral("home"));
    for (const char *sub : {"", "/.config", "/.local/share"})
        QDir().mkpath(home + QLatin1String(sub));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    return environment;
}

// True when every one of `testFunctions` (for example "quitting:tindrel-keeps-api-server")
// passed in one run of the copy.
inline bool passesAsTindrel(const QStringList &testFunctions)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("Tindrel"));
    if (!QFile::copy(QCoreApplication::applicationFilePath(), copy))
        return false;
    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.setProcessEnvironment(ownHome(folder));
    run.start(copy, testFunctions);
    return run.waitForFinished(120'000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

inline bool passesAsTindrel(const QString &testFunction)
{
    return passesAsTindrel(QStringList{testFunction});
}

} // namespace EditionRun
