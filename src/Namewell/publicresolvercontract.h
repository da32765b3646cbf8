/*
 * Declares the typed access to one resolver contract. Record and event methods take the node, not
 * the name, and decode what they get, while the log and block methods return the endpoint's JSON
 * as it is.
 */
#pragma once

#include "basecontract.h"
#include "contractevent.h"

#include <optional>

namespace Vorlet::Namewell {

// A name's resolver contract: its records, their change events and block lookups.
class PublicResolverContract final : public BaseContract
{
public:
    PublicResolverContract(JSONRPCClient client, Address address);
    // Shares its name with the private coroutine below; without arguments it gives the table of
    // event hashes.
    const QMap<QString, QString> &events() const { return m_events; }

    QCoro::Task<NameResult<std::optional<Address>>> addr(QByteArray namehash) const;
    QCoro::Task<NameResult<std::optional<QString>>> name(QByteArray namehash) const;
    QCoro::Task<NameResult<std::optional<QString>>> text(QByteArray namehash, QString key) const;
    QCoro::Task<NameResult<std::optional<QByteArray>>> contenthash(QByteArray namehash) const;

    QCoro::Task<NameResult<QList<ContractEvent>>> addrChangedEvents(QByteArray namehash) const;
    QCoro::Task<NameResult<QList<ContractEvent>>> contenthashChangedEvents(QByteArray namehash) const;
    // Topics are matched by position, and the blocks are hexadecimal strings or tags such as
    // "latest".
    QCoro::Task<NameResult<QJsonValue>> getLogs(QStringList topics, QString fromBlock, QString toBlock) const;
    QCoro::Task<NameResult<QJsonValue>> getBlock(QString blockNumber) const;

private:
    QCoro::Task<NameResult<QList<ContractEvent>>> events(QString event, QByteArray namehash) const;
    // Event name to topic hash with "0x"; filled by the constructor and only read afterwards.
    QMap<QString, QString> m_events;
};

} // namespace Vorlet::Namewell
