#pragma once

#include "address.h"
#include "jsonrpc.h"

#include <QMap>

namespace Vorlet::Namewell {

// A contract on chain: its address, the client that reaches it and its selector table.
class BaseContract
{
public:
    const Address &address() const { return m_address; }
    const JSONRPCClient &client() const { return m_client; }
    const QMap<QString, QString> &interfaces() const { return m_interfaces; }

protected:
    BaseContract(Address address, JSONRPCClient client, QMap<QString, QString> interfaces)
        : m_address(std::move(address)), m_client(std::move(client)), m_interfaces(std::move(interfaces))
    {}
    // eth_call of the function against "latest" with the argument words; the result as text.
    QCoro::Task<NameResult<QString>> call(QString function, QString arguments) const;
    // Any JSON-RPC call through the client; an "error" reply fails as Ethereum.
    static QCoro::Task<NameResult<QJsonValue>> send(JSONRPCClient client, QString method, QJsonValue params);

private:
    Address m_address;
    JSONRPCClient m_client;
    QMap<QString, QString> m_interfaces;
};

} // namespace Vorlet::Namewell
