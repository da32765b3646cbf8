/*
 * Converts a node's identity between JSON and IPFSID, giving either a complete value or an error.
 */
#include "ipfsid.h"

#include "replyfields.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace Vorlet::Ipfs {

QJsonObject toJson(const IPFSID &id)
{
    return {{u"ID"_s, id.id}, {u"PublicKey"_s, id.publicKey},
            {u"Addresses"_s, QJsonArray::fromStringList(id.addresses)}};
}

Result<IPFSID> ipfsIdFromJson(const QJsonObject &json)
{
    const auto id = ReplyFields::string(json, u"ID"_s);
    const auto publicKey = ReplyFields::string(json, u"PublicKey"_s);
    // Only an explicit null is read as empty here; isNull() is false for an absent key, which goes
    // to stringList().
    const auto addresses = json.value(u"Addresses"_s).isNull()
                               ? Result<QStringList>()
                               : ReplyFields::stringList(json, u"Addresses"_s);
    // Must precede the dereferences below, which need all three results to hold values.
    if (const auto error = ReplyFields::firstError(id, publicKey, addresses))
        return fail(*error);
    return IPFSID{*id, *publicKey, *addresses};
}

} // namespace Vorlet::Ipfs
