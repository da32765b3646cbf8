/*
 * Converts the answer to a publish between JSON and IPFSPublished, using the same two keys both
 * ways.
 */
#include "ipfspublished.h"

#include "replyfields.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Ipfs {

QJsonObject toJson(const IPFSPublished &published)
{
    return {{u"Name"_s, published.name}, {u"Value"_s, published.value}};
}

Result<IPFSPublished> ipfsPublishedFromJson(const QJsonObject &json)
{
    const auto name = ReplyFields::string(json, u"Name"_s);
    const auto value = ReplyFields::string(json, u"Value"_s);
    // Both fields are needed: one error is enough to refuse the reply.
    if (const auto error = ReplyFields::firstError(name, value))
        return fail(*error);
    return IPFSPublished{*name, *value};
}

} // namespace Vorlet::Ipfs
