/*
 * Builds the swarm's options from the node's JSON configuration: listen addresses, peers to stay
 * connected with and the connection limit. Bad entries are skipped one by one, so a mistake costs
 * only that entry, and some skips are reported through `warnings` when the caller passes a list.
 */
#include "swarmoptions.h"

#include "multiaddress.h"

#include "../ed25519key.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace IpfsNode::P2p {

SwarmOptions SwarmOptions::fromConfig(const QJsonObject &config, QStringList *warnings)
{
    SwarmOptions options;
    const auto warn = [warnings](const QString &line) {
        if (warnings)
            warnings->append(line);
    };
    for (const QJsonValue &value : config[u"Addresses"_s][u"Swarm"_s].toArray()) {
        const QString text = value.toString();
        const auto binary = Multiaddress::fromText(text);
        // A valid address without a TCP endpoint is dropped too: silently if it contains /udp/,
        // with a warning otherwise.
        if (!binary)
            warn(u"ignoring the swarm address \""_s + text + u"\": not a multiaddr"_s);
        else if (Multiaddress::tcpEndpoint(*binary))
            options.listenAddresses.append(*binary);
        else if (!text.contains(u"/udp/"_s))
            warn(u"ignoring the swarm address \""_s + text + u"\": only TCP is served"_s);
    }
    for (const QJsonValue &value : config[u"Peering"_s][u"Peers"_s].toArray()) {
        const QString id = value[u"ID"_s].toString();
        const auto peerId = PeerId::parse(id.toLatin1());
        if (!peerId) {
            warn(u"ignoring the peering peer \""_s + id + u"\": not a peer id"_s);
            continue;
        }
        PeerInfo peer{*peerId, {}};
        // Addresses that do not parse are left out silently; the peer stays even if none remain.
        for (const QJsonValue &address : value[u"Addrs"_s].toArray())
            if (const auto binary = Multiaddress::fromText(address.toString()))
                peer.addresses.append(*binary);
        options.peeringPeers.append(peer);
    }
    // Absent, zero or negative keeps the default; otherwise 5 becomes 16 and 20000 becomes 10000.
    const int highWater = config[u"Swarm"_s][u"ConnMgr"_s][u"HighWater"_s].toInt(0);
    if (highWater > 0)
        options.maxConnections = std::clamp(highWater, 16, 10000);
    return options;
}

} // namespace IpfsNode::P2p
