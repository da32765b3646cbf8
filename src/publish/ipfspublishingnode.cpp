#include "ipfspublishingnode.h"

#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <platform/keychainhelper.h>

namespace Vorlet::Publish {

// The node's command line, run directly for the key transfers (outside the node actor).
static Result<int> runNodeCommand(const QStringList &arguments)
{
    const Result<Ipfs::IPFSCommandResult> result = Ipfs::IPFSCommand(arguments).run();
    if (!result)
        return fail(result.error());
    return result->status;
}

IPFSPublishingNode::IPFSPublishingNode(Ipfs::IPFSDaemon &daemon)
    : m_daemon(daemon)
{}

std::shared_ptr<IPFSPublishingNode> IPFSPublishingNode::shared()
{
    static const auto node = std::make_shared<IPFSPublishingNode>(Ipfs::IPFSDaemon::shared());
    return node;
}

QCoro::Task<Result<bool>> IPFSPublishingNode::checkKeyExists(QString keyName)
{
    Result<bool> exists = co_await m_daemon.checkKeyExists(keyName);
    co_return exists;
}

QCoro::Task<Result<>> IPFSPublishingNode::importKeyFromKeychain(QString keyName)
{
    co_return KeychainHelper::shared().importKeyFromKeychain(keyName, runNodeCommand);
}

QCoro::Task<Result<QString>> IPFSPublishingNode::addDirectory(QString folder)
{
    Result<QString> cid = co_await m_daemon.addDirectory(folder);
    co_return cid;
}

QCoro::Task<Result<QByteArray>> IPFSPublishingNode::runAPICommand(QString path, ApiArguments arguments,
                                                                  int timeoutSeconds)
{
    Ipfs::QueryArguments query;
    for (const auto &[key, value] : arguments)
        query.append({key, value});
    Result<QByteArray> body = co_await m_daemon.runAPICommand(path, query, timeoutSeconds);
    co_return body;
}

QCoro::Task<Result<QString>> IPFSPublishingNode::generateKey(QString keyName)
{
    Result<QString> id = co_await m_daemon.generateKey(keyName);
    co_return id;
}

QCoro::Task<> IPFSPublishingNode::removeKey(QString keyName)
{
    co_await m_daemon.removeKey(keyName);
}

QCoro::Task<Result<>> IPFSPublishingNode::exportKeyToKeychain(QString keyName)
{
    co_return KeychainHelper::shared().exportKeyToKeychain(keyName, runNodeCommand);
}

} // namespace Vorlet::Publish
