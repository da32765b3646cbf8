#pragma once

#include "autonatmessage.h"

#include <keys/ed25519key.h>

#include <QByteArray>
#include <QHash>
#include <QHostAddress>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace IpfsNode::P2p {

// The server side of AutoNAT: a peer asks to be dialled back on its addresses, and learns from
// the answer whether it can be reached. Only addresses on the host the peer's own connections
// come from are dialled, so nobody can make us dial a third party; private and loopback
// addresses therefore only when the peer itself connects from one. Each dial-back is a fresh
// connection under a throwaway identity, so the peer's open connection to us proves nothing.
class AutonatServer final
{
public:
    struct Options
    {
        // Dial-backs per interval, in all and for one peer; refused past either.
        int globalLimit = 30;
        int peerLimit = 3;
        std::chrono::milliseconds interval{60000};
        std::chrono::milliseconds dialTimeout{15000};
        // Dial-backs under way at once: each holds a worker for up to dialTimeout.
        int maxConcurrentDials = 4;
        int maxAddresses = 16;
    };

    // The hosts the peer's open connections come from.
    using PeerHosts = std::function<QList<QHostAddress>(const QByteArray &peerId)>;

    AutonatServer(PeerHosts peerHosts, Options options);
    explicit AutonatServer(PeerHosts peerHosts) : AutonatServer(std::move(peerHosts), Options{}) {}

    // Answers one request of the peer; none for a message that is not a DIAL (the stream ends).
    std::optional<QByteArray> handle(const QByteArray &peerId, const QByteArray &message);

    // While disabled every request is refused (the node is not reachable itself).
    void setEnabled(bool enabled);

private:
    AutonatMessage answer(const QByteArray &peerId, const AutonatMessage &request);
    QList<QByteArray> dialable(const QByteArray &peerId, const QList<QByteArray> &addresses,
                               const QList<QHostAddress> &hosts) const;
    // Takes a place for one dial-back of the peer; false when a limit says no.
    bool admit(const QByteArray &peerId);
    void release();
    // The address that answered as `peerId`, or none.
    std::optional<QByteArray> dialBack(const QByteArray &peerId, const QList<QByteArray> &addresses);

    const PeerHosts m_peerHosts;
    const Options m_options;
    const Ed25519Key m_dialIdentity = Ed25519Key::generate();
    std::mutex m_lock;
    bool m_enabled = true;
    std::chrono::steady_clock::time_point m_windowStart = std::chrono::steady_clock::now();
    int m_globalCount = 0;
    QHash<QByteArray, int> m_peerCounts;
    int m_dialling = 0;
};

} // namespace IpfsNode::P2p
