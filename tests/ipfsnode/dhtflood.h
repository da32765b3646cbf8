#pragma once

// Peers of their own, in this process, that each send the running node complete DHT messages
// of the largest size it reads, several at once, while the node's resident memory is watched.

#include "nodefixture.h"
#include "nodepeer.h"
#include "processmemory.h"

#include <dht/dhtmessage.h>
#include <formats/multiaddress.h>
#include <keys/ed25519key.h>
#include <p2p/swarm/swarm.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

struct DhtFlood
{
    int delivered = 0; // messages the node took to the end
    qint64 mostKiB = -1; // the node's resident memory at most while they were sent
    bool started = false; // the node's peer id and address read
};

inline DhtFlood floodDhtMessages(const NodeFixture &node, int peers, int streams)
{
    using namespace IpfsNode;
    DhtFlood flood;
    const qint64 pid = node.daemonProcess()->processId();
    const auto nodeId = PeerId::parse(peerIdOf(node).toLatin1());
    const auto nodeAddress = P2p::Multiaddress::fromText(QStringLiteral("/ip4/127.0.0.1/tcp/%1").arg(node.swarmPort()));
    if (!nodeId || !nodeAddress)
        return flood;
    flood.started = true;
    const P2p::PeerInfo target{*nodeId, {*nodeAddress}};
    Dht::Message message;
    message.type = Dht::MessageType::GetValue;
    message.key = QByteArray(Dht::MaxMessageSize - 4096, 'k');
    const QByteArray bytes = message.encode();
    std::atomic<int> delivered = 0;
    std::atomic<qint64> most = residentKiB(pid);
    std::atomic<bool> watching = true;
    std::thread watch([&] {
        while (watching) {
            most = std::max(most.load(), residentKiB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::vector<Ed25519Key> keys;
    for (int i = 0; i < peers; ++i)
        keys.push_back(Ed25519Key::generate());
    std::vector<std::unique_ptr<P2p::Swarm>> swarms;
    for (int i = 0; i < peers; ++i) {
        swarms.push_back(std::make_unique<P2p::Swarm>(keys[size_t(i)], P2p::SwarmOptions{}));
        swarms.back()->start();
    }
    std::vector<std::thread> senders;
    for (int i = 0; i < peers; ++i)
        for (int s = 0; s < streams; ++s)
            senders.emplace_back([&, i] {
                if (swarms[size_t(i)]->send(target, QByteArray(Dht::Protocol), bytes,
                                            P2p::MessageNetwork::Clock::now() + std::chrono::seconds(30)))
                    ++delivered;
            });
    for (std::thread &sender : senders)
        sender.join();
    watching = false;
    watch.join();
    flood.delivered = delivered;
    flood.mostKiB = most;
    return flood;
}
