#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QList>

#include <chrono>
#include <functional>
#include <optional>

namespace IpfsNode::P2p {

// Where a peer can be dialled: its id bytes (an identity or sha2-256 multihash) and the binary
// multiaddrs known for it.
struct PeerInfo
{
    QByteArray id;
    QList<QByteArray> addresses;
};

// What the exchange protocols (bitswap, the DHT) need of the swarm. Messages are whole
// protocol messages, without their varint length prefix: the swarm frames them on the stream.
// Every call may be made from any thread; replies and handlers run on the swarm's threads.
class MessageNetwork
{
public:
    using Clock = std::chrono::steady_clock;

    // Answers one request message of a protocol from a peer; no value means "no reply" (the
    // stream is then closed for writing).
    using Handler = std::function<std::optional<QByteArray>(const QByteArray &peerId,
                                                            const QByteArray &message)>;

    virtual ~MessageNetwork() = default;

    // The id bytes of this node.
    virtual QByteArray localPeerId() const = 0;

    // Serves `protocol` ("/ipfs/bitswap/1.2.0", "/ipfs/kad/1.0.0", ...) for every peer that opens
    // a stream for it. One handler per protocol; a stream may carry several messages in turn.
    virtual void setHandler(const QByteArray &protocol, Handler handler) = 0;

    // Opens a stream to the peer (dialling its addresses when not connected), writes the message
    // and waits for one reply message until the deadline. No value on any failure or time-out.
    virtual std::optional<QByteArray> request(const PeerInfo &peer, const QByteArray &protocol,
                                              const QByteArray &message, Clock::time_point deadline) = 0;

    // Writes one message on a new stream of the protocol and closes it; false on failure.
    virtual bool send(const PeerInfo &peer, const QByteArray &protocol, const QByteArray &message,
                      Clock::time_point deadline) = 0;

    // The peers connected now.
    virtual QList<PeerInfo> connectedPeers() const = 0;
    // The peers connected now that said they speak one of `protocols` (identify); a network
    // that does not tell takes every connected peer to.
    virtual QList<PeerInfo> connectedPeersSpeaking(const QByteArrayList &protocols) const
    {
        Q_UNUSED(protocols);
        return connectedPeers();
    }

    // Sees each connected peer as it says which protocols it speaks (identify, and again when it
    // tells of a change), with where it can be dialled; called on a thread of the network.
    using ProtocolsObserver = std::function<void(const PeerInfo &peer, const QByteArrayList &protocols)>;
    // One observer at a time; once this returns, the one before is not called any more. A
    // network that does not tell never calls it.
    virtual void setProtocolsObserver(ProtocolsObserver observer) { Q_UNUSED(observer); }
};

} // namespace IpfsNode::P2p
