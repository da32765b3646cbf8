#pragma once

#include "publishingnode.h"

namespace Vorlet::Ipfs {
class IPFSDaemon;
}

namespace Vorlet::Publish {

// The node actor and the secret store as publishing and the site lifecycle use them.
class IPFSPublishingNode final : public PublishingNode
{
public:
    explicit IPFSPublishingNode(Ipfs::IPFSDaemon &daemon);
    static std::shared_ptr<IPFSPublishingNode> shared();

    QCoro::Task<Result<bool>> checkKeyExists(QString keyName) override;
    // Both transfers run on a worker thread, each node command with a deadline, so a node
    // that hangs cannot stop the window.
    QCoro::Task<Result<>> importKeyFromKeychain(QString keyName, QString ipns) override;
    QCoro::Task<Result<QString>> addDirectory(QString folder) override;
    QCoro::Task<Result<QByteArray>> runAPICommand(QString path, ApiArguments arguments,
                                                  int timeoutSeconds) override;
    QCoro::Task<Result<QString>> generateKey(QString keyName) override;
    QCoro::Task<> removeKey(QString keyName) override;
    QCoro::Task<Result<>> exportKeyToKeychain(QString keyName) override;

private:
    Ipfs::IPFSDaemon &m_daemon;
};

} // namespace Vorlet::Publish
