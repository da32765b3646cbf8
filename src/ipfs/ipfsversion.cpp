/*
 * Converts the node's version record to and from JSON under the keys Version, Repo and System.
 * Decoding needs all three as strings; otherwise it returns the error of the first bad one, in
 * that order.
 */
#include "ipfsversion.h"

#include "replyfields.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Ipfs {

QJsonObject toJson(const IPFSVersion &version)
{
    return {{u"Version"_s, version.version}, {u"Repo"_s, version.repo}, {u"System"_s, version.system}};
}

Result<IPFSVersion> ipfsVersionFromJson(const QJsonObject &json)
{
    const auto version = ReplyFields::string(json, u"Version"_s);
    const auto repo = ReplyFields::string(json, u"Repo"_s);
    const auto system = ReplyFields::string(json, u"System"_s);
    if (const auto error = ReplyFields::firstError(version, repo, system))
        return fail(*error);
    return IPFSVersion{*version, *repo, *system};
}

} // namespace Vorlet::Ipfs
