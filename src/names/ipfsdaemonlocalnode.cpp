/*
 * Answers for the local node from the shared node state and daemon, holding nothing itself, and
 * recasts a daemon failure as a name error of kind Node whose text joins message and detail.
 */
#include "ipfsdaemonlocalnode.h"

#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Names {

QString IpfsDaemonLocalNode::gatewayBase() const
{
    return Ipfs::IPFSState::shared().getGateway();
}

QCoro::Task<Namewell::NameResult<QString>> IpfsDaemonLocalNode::resolve(QString name) const
{
    const Result<QString> resolved = co_await Ipfs::IPFSDaemon::shared().resolve(name);
    if (!resolved)
        co_return Namewell::nameFail(Namewell::NameError::Kind::Node,
                                     resolved.error().message + u": "_s + resolved.error().detail);
    co_return *resolved;
}

} // namespace Vorlet::Names
