#pragma once

#include "localnode.h"

#include <functional>

namespace Vorlet::Names {

// The local node reached over its HTTP RPC API and gateway on 127.0.0.1. The ports are read
// from the given functions at each call (0 while the node is down).
class NodeApiLocalNode final : public LocalNode
{
public:
    NodeApiLocalNode(std::function<quint16()> apiPort, std::function<quint16()> gatewayPort)
        : m_apiPort(std::move(apiPort)), m_gatewayPort(std::move(gatewayPort))
    {}
    QString gatewayBase() const override;
    // POST /api/v0/name/resolve?arg=<name>; the reply's "Path".
    QCoro::Task<Namewell::NameResult<QString>> resolve(QString name) const override;

private:
    std::function<quint16()> m_apiPort;
    std::function<quint16()> m_gatewayPort;
};

} // namespace Vorlet::Names
