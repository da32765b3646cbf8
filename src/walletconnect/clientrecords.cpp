/*
 * Converts the client's records to and from JSON objects and splits account strings into their
 * parts. Each toJson writes the key names that its fromJson reads, so a key has to change in both
 * places or stored values are lost on the next read. The fromJson readers report no errors: a
 * missing or mistyped value becomes an empty string, zero, false or an empty object. Pairing and
 * Session nest the peer's AppMetadata, and a session's accounts are worked out from its namespaces
 * on each call.
 */
#include "clientrecords.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Vorlet::WalletConnect {

QJsonObject AppMetadata::toJson() const
{
    QJsonObject object{{u"name"_s, name},
                       {u"description"_s, description},
                       {u"url"_s, url},
                       {u"icons"_s, QJsonArray::fromStringList(icons)}};
    // Without a native link the whole "redirect" object is left out. Reading follows the missing
    // object down to an empty string, so the record survives a round trip.
    if (!nativeRedirect.isEmpty())
        object.insert(u"redirect"_s, QJsonObject{{u"native"_s, nativeRedirect}});
    return object;
}

AppMetadata AppMetadata::fromJson(const QJsonObject &object)
{
    AppMetadata metadata;
    metadata.name = object.value(u"name"_s).toString();
    metadata.description = object.value(u"description"_s).toString();
    metadata.url = object.value(u"url"_s).toString();
    // An icon that is not text becomes an empty string instead of being skipped, so the list keeps
    // its length.
    for (const QJsonValue &icon : object.value(u"icons"_s).toArray())
        metadata.icons.append(icon.toString());
    metadata.nativeRedirect =
        object.value(u"redirect"_s).toObject().value(u"native"_s).toString();
    return metadata;
}

QJsonObject Pairing::toJson() const
{
    return {{u"topic"_s, topic},
            {u"expiry"_s, expiry},
            {u"active"_s, active},
            {u"peerMetadata"_s, peer.toJson()}};
}

Pairing Pairing::fromJson(const QJsonObject &object)
{
    Pairing pairing;
    pairing.topic = object.value(u"topic"_s).toString();
    // A value that is not a whole number gives 0, the same as a missing expiry.
    pairing.expiry = object.value(u"expiry"_s).toInteger();
    pairing.active = object.value(u"active"_s).toBool();
    pairing.peer = AppMetadata::fromJson(object.value(u"peerMetadata"_s).toObject());
    return pairing;
}

std::optional<Account> Account::parse(const QString &text)
{
    // Empty parts are kept by split, so "eip155::0xab" yields three parts and is refused for the
    // empty one, while "a:b:c:d" yields four and is refused by the count.
    const QStringList parts = text.split(u':');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || parts[2].isEmpty())
        return std::nullopt;
    static const QRegularExpression reference(u"^[-_a-zA-Z0-9]{1,32}$"_s);
    static const QRegularExpression eip155Address(u"^0x[0-9a-fA-F]{40}$"_s);
    if (!reference.match(parts[1]).hasMatch())
        return std::nullopt;
    // Only eip155 addresses have a known shape here. For any other namespace the address just has
    // to be non-empty.
    if (parts[0] == u"eip155"_s && !eip155Address.match(parts[2]).hasMatch())
        return std::nullopt;
    return Account{parts[0], parts[1], parts[2]};
}

// Walks every namespace and gathers its accounts in the order of the JSON lists. Entries that do
// not parse, including those that are not text, are skipped without an error, and an account
// listed twice is returned twice.
QList<Account> Session::accounts() const
{
    QList<Account> list;
    for (auto it = namespaces.begin(); it != namespaces.end(); ++it) {
        for (const QJsonValue &account : it->toObject().value(u"accounts"_s).toArray()) {
            if (auto parsed = Account::parse(account.toString()))
                list.append(*parsed);
        }
    }
    return list;
}

// The two public keys are written out, but the symmetric key is not a field of the record and so
// cannot end up in this object.
QJsonObject Session::toJson() const
{
    return {{u"topic"_s, topic},
            {u"pairingTopic"_s, pairingTopic},
            {u"peerMetadata"_s, peer.toJson()},
            {u"peerPublicKey"_s, peerPublicKey},
            {u"selfPublicKey"_s, selfPublicKey},
            {u"requiredNamespaces"_s, requiredNamespaces},
            {u"optionalNamespaces"_s, optionalNamespaces},
            {u"namespaces"_s, namespaces},
            {u"sessionProperties"_s, sessionProperties},
            {u"expiry"_s, expiry}};
}

Session Session::fromJson(const QJsonObject &object)
{
    Session session;
    session.topic = object.value(u"topic"_s).toString();
    session.pairingTopic = object.value(u"pairingTopic"_s).toString();
    session.peer = AppMetadata::fromJson(object.value(u"peerMetadata"_s).toObject());
    session.peerPublicKey = object.value(u"peerPublicKey"_s).toString();
    session.selfPublicKey = object.value(u"selfPublicKey"_s).toString();
    session.requiredNamespaces = object.value(u"requiredNamespaces"_s).toObject();
    session.optionalNamespaces = object.value(u"optionalNamespaces"_s).toObject();
    session.namespaces = object.value(u"namespaces"_s).toObject();
    session.sessionProperties = object.value(u"sessionProperties"_s).toObject();
    session.expiry = object.value(u"expiry"_s).toInteger();
    return session;
}

QJsonObject RequestRecord::toJson() const
{
    return {{u"id"_s, id},          {u"topic"_s, topic},     {u"method"_s, method},
            {u"params"_s, params},  {u"chainId"_s, chainId}, {u"expiry"_s, expiry}};
}

RequestRecord RequestRecord::fromJson(const QJsonObject &object)
{
    RequestRecord record;
    // Reading as an integer keeps all 64 bits; going through a double would round ids above 2^53.
    record.id = object.value(u"id"_s).toInteger();
    record.topic = object.value(u"topic"_s).toString();
    record.method = object.value(u"method"_s).toString();
    // Kept as a plain JSON value, so params may be an object, a list or a scalar. A missing key
    // reads as undefined, and an undefined value leaves the key out again when the record is
    // written.
    record.params = object.value(u"params"_s);
    record.chainId = object.value(u"chainId"_s).toString();
    record.expiry = object.value(u"expiry"_s).toInteger();
    return record;
}

} // namespace Vorlet::WalletConnect
