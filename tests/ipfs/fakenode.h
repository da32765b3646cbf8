#pragma once

// Sets a test up to run the stand-in node executable (data/fake-ipfs.sh) as the node: a
// temporary HOME (so the repository is a fresh temporary folder), a resource folder holding
// the script under the node's name, and the record of every command line it ran.

#include <ipfs/ipfscommand.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class FakeNode final
{
public:
    // Call from initTestCase(), before anything asks for the repository.
    FakeNode()
    {
        QStandardPaths::setTestModeEnabled(true);
        qputenv("HOME", m_home.path().toUtf8());
        const QString resources = m_home.filePath(QStringLiteral("resources"));
        QDir().mkpath(resources);
        qputenv("VORLET_RESOURCES_DIR", resources.toUtf8());
        const auto name = Vorlet::Ipfs::IPFSCommand::executableName(machine());
        m_executable = QDir(resources).filePath(name.value_or(QStringLiteral("unsupported")));
        QFile::copy(QStringLiteral(VORLET_TEST_DATA "/fake-ipfs.sh"), m_executable);
        setStartable(true);
        qputenv("FAKE_IPFS_LOG", logPath().toUtf8());
    }

    static QString machine()
    {
        return QSysInfo::currentCpuArchitecture() == QLatin1String("arm64") ? QStringLiteral("arm64")
                                                                            : QStringLiteral("x86_64");
    }
    QString executable() const { return m_executable; }
    QString logPath() const { return m_home.filePath(QStringLiteral("commands.log")); }

    // The command lines run since the last reset, arguments joined by blanks.
    QStringList commands() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // A node executable that cannot be started (not executable) until set back.
    void setStartable(bool startable)
    {
        QFile(m_executable)
            .setPermissions(startable ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      : QFileDevice::ReadOwner);
    }

    // Forgets the commands, the answers asked for and the repository's content.
    void reset()
    {
        setStartable(true);
        QFile::remove(logPath());
        for (const char *name : {"FAKE_IPFS_FAIL", "FAKE_IPFS_STDOUT", "FAKE_IPFS_STDERR", "FAKE_IPFS_STATUS",
                                 "FAKE_IPFS_SLEEP", "FAKE_IPFS_DAEMON_OUTPUT", "FAKE_IPFS_DAEMON_STDERR",
                                 "FAKE_IPFS_STUBBORN", "FAKE_IPFS_SHUTDOWN_HANGS", "IPFS_PATH"})
            qunsetenv(name);
        QDir repo(Vorlet::Ipfs::IPFSCommand::repoPath());
        for (const QString &entry : repo.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
            QFileInfo(repo.filePath(entry)).isDir() ? (void)QDir(repo.filePath(entry)).removeRecursively()
                                                    : (void)repo.remove(entry);
    }

private:
    QTemporaryDir m_home;
    QString m_executable;
};
