#pragma once

#include "localnode.h"

namespace Vorlet::Names {

// The application's own node: the gateway address of the node state and name resolution
// through the node actor, so a resolution waits its turn behind other node commands.
class IpfsDaemonLocalNode final : public LocalNode
{
public:
    QString gatewayBase() const override;
    QCoro::Task<Namewell::NameResult<QString>> resolve(QString name) const override;
};

} // namespace Vorlet::Names
