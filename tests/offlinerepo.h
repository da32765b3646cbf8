#pragma once

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QSysInfo>

// A node repository made ahead of the application, with no bootstrap peers: the application
// finds it set up and keeps it, so a test of the whole program never dials or looks up a peer
// off this machine.
namespace OfflineRepo {

inline QString nodeExecutable()
{
    const QString cpu = QSysInfo::currentCpuArchitecture();
    const bool arm = cpu == QStringLiteral("arm64") || cpu == QStringLiteral("aarch64");
    return QStringLiteral(VORLET_BINARY_DIR "/bin/resources/ipfs-") + (arm ? QStringLiteral("arm64") : QStringLiteral("amd64"))
           + QStringLiteral("-0.15.bin");
}

inline bool prepare(const QString &repo)
{
    QDir().mkpath(repo);
    for (const QStringList &arguments : {QStringList{QStringLiteral("init")},
                                         QStringList{QStringLiteral("config"), QStringLiteral("Bootstrap"),
                                                     QStringLiteral("[]"), QStringLiteral("--json")}}) {
        QProcess node;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("IPFS_PATH"), repo);
        node.setProcessEnvironment(environment);
        node.start(nodeExecutable(), arguments);
        if (!node.waitForFinished(30000) || node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0)
            return false;
    }
    return true;
}

} // namespace OfflineRepo
