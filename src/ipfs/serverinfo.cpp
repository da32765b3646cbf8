/*
 * Converts the summary of the computer and its node to and from JSON, and to one line of text.
 * Both JSON directions use the same keys, so a key changed in one must change in the other.
 */
#include "serverinfo.h"

#include "replyfields.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Ipfs {

QJsonObject toJson(const ServerInfo &info)
{
    return {{u"hostName"_s, info.hostName},
            {u"version"_s, info.version},
            {u"ipfsPeerID"_s, info.ipfsPeerID},
            {u"ipfsVersion"_s, info.ipfsVersion},
            {u"ipfsPeerCount"_s, info.ipfsPeerCount}};
}

Result<ServerInfo> serverInfoFromJson(const QJsonObject &json)
{
    const auto hostName = ReplyFields::string(json, u"hostName"_s);
    const auto version = ReplyFields::string(json, u"version"_s);
    const auto peerId = ReplyFields::string(json, u"ipfsPeerID"_s);
    const auto ipfsVersion = ReplyFields::string(json, u"ipfsVersion"_s);
    const auto peerCount = ReplyFields::integer(json, u"ipfsPeerCount"_s);
    // The results may be dereferenced only after this check has found no error in any of the five.
    if (const auto error = ReplyFields::firstError(hostName, version, peerId, ipfsVersion, peerCount))
        return fail(*error);
    // The values are matched by position to the struct's members; four are strings, so two swapped
    // ones would still compile.
    return ServerInfo{*hostName, *version, *peerId, *ipfsVersion, *peerCount};
}

QString describe(const ServerInfo &info)
{
    const auto quoted = [](const QString &text) -> QString { return u'"' + text + u'"'; };
    return u"ServerInfo(hostName: "_s + quoted(info.hostName) + u", version: "_s + quoted(info.version)
           + u", ipfsPeerID: "_s + quoted(info.ipfsPeerID) + u", ipfsVersion: "_s
           + quoted(info.ipfsVersion) + u", ipfsPeerCount: "_s + QString::number(info.ipfsPeerCount)
           + u')';
}

} // namespace Vorlet::Ipfs
