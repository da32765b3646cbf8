#pragma once

#include "messagenetwork.h"
#include <p2p/transport/resourcemanager.h>
#include <p2p/transport/yamuxsession.h>

#include <QHostAddress>
#include <QJsonObject>
#include <QPair>
#include <QStringList>

namespace IpfsNode::P2p {

// How the swarm listens, whom it keeps connected and what it allows, from the node's config.
struct SwarmOptions
{
    QList<QByteArray> listenAddresses; // binary TCP multiaddrs from "Addresses.Swarm"
    QList<PeerInfo> peeringPeers;      // "Peering.Peers"
    // "Addresses.Announce": when given, announced instead of where we listen and where peers
    // see us; "Addresses.AppendAnnounce": announced besides; "Addresses.NoAnnounce": never
    // announced, whole addresses or "/ip4|ip6/<net>/ipcidr/<bits>" ranges.
    QList<QByteArray> announce;
    QList<QByteArray> appendAnnounce;
    QList<QByteArray> noAnnounce;
    QList<QPair<QHostAddress, int>> noAnnounceRanges;
    // "Swarm.ConnMgr": above the high water, connections past their grace period are closed
    // down to the low water; inbound ones are refused at twice the high water.
    int highWater = 900;
    int lowWater = 600;
    std::chrono::milliseconds gracePeriod{20000};
    int maxConnectionsPerPeer = 4;
    // Inbound connections still in their handshake, in all and from one address (room for
    // several peers behind one NAT). A new one always gets a place: one of its address gives
    // one up, or, when all are taken, one of the address holding the most; the one that has
    // sent least, the oldest of equals.
    int maxPendingHandshakes = 64;
    int maxPendingHandshakesPerAddress = 16;
    int workerThreads = 8;
    YamuxSession::Limits limits;
    ResourceLimits resources;
    std::chrono::milliseconds dialTimeout{10000};
    std::chrono::milliseconds handshakeTimeout{10000};
    std::chrono::milliseconds inboundHandshakeTimeout{5000};
    std::chrono::milliseconds peeringInitialBackoff{1000};
    std::chrono::milliseconds peeringMaxBackoff{300000};

    // Entries it cannot use (QUIC, DNS names, malformed ones) are skipped with a line in
    // `warnings`.
    int maxConnections() const { return 2 * highWater; }
    // False for an address that "NoAnnounce" names or whose host is in one of its ranges.
    bool mayAnnounce(const QByteArray &address) const;

    static SwarmOptions fromConfig(const QJsonObject &config, QStringList *warnings = nullptr);
};

} // namespace IpfsNode::P2p
