/*
 * Reads a name's records and their change events from its resolver contract. The record methods
 * encode the node, make a contract call by function name and decode the reply. The event methods
 * go through events(), which filters the logs by event and node with getLogs and decodes each
 * entry. Failures of the endpoint are passed up unchanged.
 */
#include "publicresolvercontract.h"

#include "abi.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

// The keys of the first map are the names given to call() below, those of m_events the names given
// to events(). A new record or event needs its entry here as well as its method.
PublicResolverContract::PublicResolverContract(JSONRPCClient client, Address address)
    : BaseContract(std::move(address), std::move(client),
                   {{u"supportsInterface"_s, u"01ffc9a7"_s},
                    {u"addr"_s, u"3b3b57de"_s},
                    {u"name"_s, u"691f3431"_s},
                    {u"text"_s, u"59d1d43c"_s},
                    {u"contenthash"_s, u"bc1c58d1"_s}})
    , m_events{{u"AddrChanged"_s, u"0x52d7d861f09ab3d26239d492e8968629f95e9e318cf0b73bfddc441522a15fd2"_s},
               {u"ContenthashChanged"_s, u"0xe379c1624ed7e714cc0937528a32359d69d5281337765313dba4e081b72d7578"_s}}
{}

QCoro::Task<NameResult<std::optional<Address>>> PublicResolverContract::addr(QByteArray namehash) const
{
    // The node is the sole argument, a fixed 32-byte word, so no offset is needed.
    const NameResult<QString> reply = co_await call(u"addr"_s, Abi::encodeBytes32(namehash));
    if (!reply)
        co_return nameFail(reply.error());
    co_return Abi::decodeAddress(*reply);
}

QCoro::Task<NameResult<std::optional<QString>>> PublicResolverContract::name(QByteArray namehash) const
{
    const NameResult<QString> reply = co_await call(u"name"_s, Abi::encodeBytes32(namehash));
    if (!reply)
        co_return nameFail(reply.error());
    co_return Abi::decodeString(*reply, true);
}

QCoro::Task<NameResult<std::optional<QString>>> PublicResolverContract::text(QByteArray namehash, QString key) const
{
    // A string argument is stored after the fixed part, which holds only its offset. The fixed
    // part is two 32-byte words, the node and the offset, so the key starts at byte 64. For
    // "avatar" that place holds the length 6 and then the padded text.
    const QString arguments = Abi::encodeBytes32(namehash) + Abi::encodeIntWord(64)
                              + Abi::encodeDynamicBytes(key.toUtf8());
    const NameResult<QString> reply = co_await call(u"text"_s, arguments);
    if (!reply)
        co_return nameFail(reply.error());
    co_return Abi::decodeString(*reply, true);
}

QCoro::Task<NameResult<std::optional<QByteArray>>> PublicResolverContract::contenthash(QByteArray namehash) const
{
    const NameResult<QString> reply = co_await call(u"contenthash"_s, Abi::encodeBytes32(namehash));
    if (!reply)
        co_return nameFail(reply.error());
    co_return Abi::decodeBytes(*reply);
}

QCoro::Task<NameResult<QJsonValue>> PublicResolverContract::getLogs(QStringList topics, QString fromBlock,
                                                                   QString toBlock) const
{
    // The filter is one object inside the params array, as eth_getLogs expects.
    const QJsonArray params{QJsonObject{
        {u"address"_s, (u"0x"_s + address().hex()).toLower()},
        {u"topics"_s, QJsonArray::fromStringList(topics)},
        {u"fromBlock"_s, fromBlock},
        {u"toBlock"_s, toBlock},
    }};
    return send(client(), u"eth_getLogs"_s, params);
}

QCoro::Task<NameResult<QList<ContractEvent>>> PublicResolverContract::events(QString event,
                                                                            QByteArray namehash) const
{
    // Topics match by position: the event's hash comes first, the node second, and a log must
    // match both. The event must be a key of m_events, since value() gives an empty string for
    // another.
    const QStringList topics{m_events.value(event), u"0x"_s + Abi::encodeBytes32(namehash)};
    // Searches the whole chain, so the list covers all changes the endpoint reports for this node
    // on this contract.
    const NameResult<QJsonValue> result = co_await getLogs(topics, u"earliest"_s, u"latest"_s);
    if (!result)
        co_return nameFail(result.error());
    // A null or an object is a failure, so that it is not mistaken for an empty history.
    if (!result->isArray())
        co_return nameFail(NameError::Kind::Contract, u"eth_getLogs: the result is not a list"_s);
    QList<ContractEvent> list;
    for (const QJsonValue &entry : result->toArray()) {
        NameResult<ContractEvent> decoded = ContractEvent::fromJson(entry);
        // One entry that cannot be decoded fails the whole call; callers do not get a history with
        // gaps.
        if (!decoded)
            co_return nameFail(decoded.error());
        // The entries keep the order in which the endpoint sent them.
        list.append(std::move(*decoded));
    }
    co_return list;
}

QCoro::Task<NameResult<QList<ContractEvent>>> PublicResolverContract::addrChangedEvents(QByteArray namehash) const
{
    return events(u"AddrChanged"_s, std::move(namehash));
}

QCoro::Task<NameResult<QList<ContractEvent>>> PublicResolverContract::contenthashChangedEvents(QByteArray namehash) const
{
    return events(u"ContenthashChanged"_s, std::move(namehash));
}

QCoro::Task<NameResult<QJsonValue>> PublicResolverContract::getBlock(QString blockNumber) const
{
    // false asks for transaction hashes instead of full transactions, which keeps the reply small.
    // The number is a string, either hexadecimal such as "0x10" or a tag such as "latest".
    return send(client(), u"eth_getBlockByNumber"_s, QJsonArray{blockNumber, false});
}

} // namespace Vorlet::Namewell
