#include "ipfspublishingnode.h"

#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <platform/keychainhelper.h>
#include <platform/poolwork.h>

#include <QCoroFuture>

#include <chrono>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

// How long one node command of a key transfer may take before it is ended.
static constexpr std::chrono::seconds keyCommandDeadline{60};

// The node's command line, run directly for the key transfers (outside the node actor).
static Result<int> runNodeCommand(const QStringList &arguments)
{
    const Result<Ipfs::IPFSCommandResult> result = Ipfs::IPFSCommand(arguments).run(keyCommandDeadline);
    if (!result)
        return fail(result.error());
    return result->status;
}

// The identifier the node's keystore gives the key of that name; none when it has no such key.
static Result<std::optional<QString>> nodeKeyId(const QString &keyName)
{
    const Result<Ipfs::IPFSCommandResult> listed =
        Ipfs::IPFSCommand({u"key"_s, u"list"_s, u"-l"_s}).run(keyCommandDeadline);
    if (!listed)
        return fail(listed.error());
    if (listed->status != 0)
        return fail(VorletError::IPFSError, ErrorCode::Node, u"The IPFS node could not list its keys."_s,
                    u"key list exited with status "_s + QString::number(listed->status));
    for (const QString &line : QString::fromUtf8(listed->out).split(u'\n')) {
        const QStringList fields = line.simplified().split(u' ');
        if (fields.size() == 2 && fields[1] == keyName)
            return std::optional<QString>(fields[0]);
    }
    return std::optional<QString>();
}

// The import, then the check that the key the node now holds under that name is the site's:
// a copy of another key that this import put there goes again, a key that was there before
// stays (it may be the only copy of that key).
static Result<> importAndCheck(const QString &keyName, const QString &ipns)
{
    const Result<std::optional<QString>> before = nodeKeyId(keyName);
    if (!before)
        return fail(before.error());
    if (Result<> imported = KeychainHelper::shared().importKeyFromKeychain(keyName, runNodeCommand); !imported)
        return imported;
    const Result<std::optional<QString>> held = nodeKeyId(keyName);
    if (!held)
        return fail(held.error());
    if (*held == ipns)
        return {};
    if (!*before && *held)
        (void)runNodeCommand({u"key"_s, u"rm"_s, keyName});
    return fail(VorletError::IPFSError, ErrorCode::Node,
                u"The key of the site \"%1\" does not belong to its IPNS name."_s.arg(keyName),
                keyName + u": "_s + held->value_or(u"no key"_s) + u" is not "_s + ipns);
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

QCoro::Task<Result<>> IPFSPublishingNode::importKeyFromKeychain(QString keyName, QString ipns)
{
    // On a worker: the secret store's part hops to the GUI thread, which stays free meanwhile.
    QFuture<Result<>> transfer = PoolWork::run([keyName, ipns] { return importAndCheck(keyName, ipns); });
    Result<> done = co_await transfer;
    co_return done;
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
    QFuture<Result<>> transfer = PoolWork::run(
        [keyName] { return KeychainHelper::shared().exportKeyToKeychain(keyName, runNodeCommand); });
    Result<> done = co_await transfer;
    co_return done;
}

} // namespace Vorlet::Publish
