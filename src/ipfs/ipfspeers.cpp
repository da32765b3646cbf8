/*
 * Converts the list of connected peers between JSON and IPFSPeers, keeping "no list" apart from an
 * empty list in both directions.
 */
#include "ipfspeers.h"

#include "replyfields.h"
#include "tr.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace Vorlet::Ipfs {

QJsonObject toJson(const IPFSPeers &peers)
{
    QJsonObject json;
    if (peers.peers) {
        QJsonArray list;
        // A peer without an address still becomes an object, so the count survives writing and
        // reading back.
        for (const IPFSPeer &peer : *peers.peers)
            list.append(peer.addr ? QJsonObject{{u"Addr"_s, *peer.addr}} : QJsonObject());
        json.insert(u"Peers"_s, list);
    }
    return json;
}

Result<IPFSPeers> ipfsPeersFromJson(const QJsonObject &json)
{
    const QJsonValue value = json.value(u"Peers"_s);
    if (value.isUndefined() || value.isNull())
        return IPFSPeers{};
    if (!value.isArray()) {
        return fail(ErrorCode::Parse, Tr::tr("The IPFS node sent a reply that could not be read."),
                    u"key \"Peers\": expected an array or null"_s);
    }
    QList<IPFSPeer> peers;
    for (const QJsonValue &entry : value.toArray()) {
        // One entry of the wrong type fails the whole reply, so no partial count is given.
        if (!entry.isObject()) {
            return fail(ErrorCode::Parse, Tr::tr("The IPFS node sent a reply that could not be read."),
                        u"key \"Peers\": expected objects"_s);
        }
        // The outer result tells whether the field could be read, the inner optional whether there
        // is an address.
        const auto addr = ReplyFields::optionalString(entry.toObject(), u"Addr"_s);
        if (!addr)
            return fail(addr.error());
        peers.append(IPFSPeer{*addr});
    }
    return IPFSPeers{peers};
}

} // namespace Vorlet::Ipfs
