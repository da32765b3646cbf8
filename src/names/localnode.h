#pragma once

#include <Namewell/nameerror.h>

#include <QCoroTask>
#include <QString>

#include <memory>

namespace Vorlet::Names {

// What the resolver's gateway client needs of the local node. The node's owner installs one;
// the gateway address is asked for at each call, so a node restarted on another port is used
// by the next request.
class LocalNode
{
public:
    virtual ~LocalNode() = default;
    // "http://127.0.0.1:<gateway port>", or empty while the node is not running.
    virtual QString gatewayBase() const = 0;
    // The path an IPNS name or DNSLink domain resolves to, such as "/ipfs/<cid>".
    virtual QCoro::Task<Namewell::NameResult<QString>> resolve(QString name) const = 0;
};

void setLocalNode(std::shared_ptr<const LocalNode> node);
std::shared_ptr<const LocalNode> localNode();

} // namespace Vorlet::Names
