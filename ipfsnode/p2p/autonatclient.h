#pragma once

#include "reachability.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace IpfsNode::P2p {

class Swarm;

// The client side of AutoNAT: now and then asks one connected peer that speaks the protocol to
// dial us back on our addresses (where we listen, and the hosts peers see us at), and keeps the
// node's reachability from the answers. One answer that we were dialled makes it Public; a
// failed dial-back makes an unknown node Private, while a public one turns Private only after
// more failures than its confidence. Probes come every retryInterval while the status is
// unknown or not yet confirmed, every refreshInterval once it is.
class AutonatClient final
{
public:
    struct Options
    {
        std::chrono::milliseconds bootDelay{15000};
        std::chrono::milliseconds retryInterval{90000};
        std::chrono::milliseconds refreshInterval{15 * 60000};
        std::chrono::milliseconds requestTimeout{30000};
        // A peer is asked again only after this long.
        std::chrono::milliseconds throttlePeerPeriod{90000};
        int maxAddresses = 16;
    };
    static constexpr int MaxConfidence = 3;

    enum class Observation { Public, Private, Unknown };

    AutonatClient(Swarm &swarm, Reachability &reachability, Options options);
    AutonatClient(Swarm &swarm, Reachability &reachability) : AutonatClient(swarm, reachability, Options{}) {}
    ~AutonatClient();
    Q_DISABLE_COPY_MOVE(AutonatClient)

    void start();
    void stop();

    // What we send as our addresses: the observed hosts with our listen ports, then where we listen.
    QList<QByteArray> candidateAddresses() const;
    // Asks the peer once; what its answer says of us, and the address it dialled.
    Observation probe(const QByteArray &peerId, QByteArray *dialled = nullptr) const;
    // Takes one answer into the status.
    void record(Observation observation, const QByteArray &address = {});

private:
    void run();
    std::optional<QByteArray> pickPeer();
    std::chrono::steady_clock::time_point nextProbe() const;

    Swarm &m_swarm;
    Reachability &m_reachability;
    const Options m_options;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    int m_confidence = 0;
    std::chrono::steady_clock::time_point m_lastProbe{};
    std::chrono::steady_clock::time_point m_lastTry{};
    QHash<QByteArray, std::chrono::steady_clock::time_point> m_recentProbes;
    std::thread m_thread;
};

} // namespace IpfsNode::P2p
