#pragma once

#include <ipfs/ipfscommand.h>
#include <store/backup/backupnode.h>

#include <QProcess>
#include <QProcessEnvironment>

// The bundled node's command line on a repository of its own: another machine's node, for
// tests that make bundles elsewhere and read them here.
inline Vorlet::Store::NodeCommandLine repoCommandLine(const QString &repo)
{
    using namespace Qt::StringLiterals;
    return [repo](const QStringList &arguments) -> Vorlet::Result<Vorlet::Ipfs::IPFSCommandResult> {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"IPFS_PATH"_s, repo);
        process.setProcessEnvironment(environment);
        process.start(Vorlet::Ipfs::IPFSCommand::executablePath().value_or(QString()), arguments);
        if (!process.waitForFinished(30000))
            return Vorlet::fail(Vorlet::ErrorCode::Node, u"node did not run"_s, process.errorString());
        return Vorlet::Ipfs::IPFSCommandResult{process.exitCode(), process.readAllStandardOutput(),
                                               process.readAllStandardError()};
    };
}
