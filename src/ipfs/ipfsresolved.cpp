/*
 * Converts a resolved name between JSON and IPFSResolved; the "/ipfs/" prefix is checked in
 * IPFSDaemon::resolve(), not here.
 */
#include "ipfsresolved.h"

#include "replyfields.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Ipfs {

QJsonObject toJson(const IPFSResolved &resolved)
{
    return {{u"Path"_s, resolved.path}};
}

Result<IPFSResolved> ipfsResolvedFromJson(const QJsonObject &json)
{
    return ReplyFields::string(json, u"Path"_s).map([](const QString &path) { return IPFSResolved{path}; });
}

} // namespace Vorlet::Ipfs
