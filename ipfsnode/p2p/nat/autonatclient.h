#pragma once

#include "reachability.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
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
// node's reachability from the answers. Answers count by where the peers are (their IPv4 host or
// IPv6 network; on this machine, each peer), the latest of each: the status turns Public or
// Private once at least Quorum of them agree and outnumber those that say otherwise, so no one
// peer, nor many on one network, decides it. An address counts as dialled once Quorum of them
// dialled it. Probes come every confirmInterval until the status has its quorum, every
// retryInterval until MaxConfidence answers back it, every refreshInterval then.
class AutonatClient final
{
public:
    struct Options
    {
        std::chrono::milliseconds bootDelay{15000};
        std::chrono::milliseconds confirmInterval{5000};
        std::chrono::milliseconds retryInterval{90000};
        std::chrono::milliseconds refreshInterval{15 * 60000};
        std::chrono::milliseconds requestTimeout{30000};
        // A peer is asked again only after this long.
        std::chrono::milliseconds throttlePeerPeriod{90000};
        int maxAddresses = 16;
        // An answer counts this long.
        std::chrono::milliseconds answerLifetime{60 * 60000};
    };
    static constexpr int Quorum = 2;
    static constexpr int MaxConfidence = 3;
    static constexpr int MaxAnswers = 8; // the latest, one per network

    enum class Observation { Public, Private, Unknown };

    AutonatClient(Swarm &swarm, Reachability &reachability, Options options);
    AutonatClient(Swarm &swarm, Reachability &reachability) : AutonatClient(swarm, reachability, Options{}) {}
    ~AutonatClient();
    Q_DISABLE_COPY_MOVE(AutonatClient)

    void start();
    void stop();

    // What we send as our addresses: the observed hosts with our listen ports, then where we
    // listen; to a peer at `peerHost` only those it could dial (no local ones to a peer that
    // is not local itself).
    QList<QByteArray> candidateAddresses(const QHostAddress &peerHost = {}) const;
    // Asks the peer once; what its answer says of us, and the address it dialled (one of those
    // we sent).
    Observation probe(const QByteArray &peerId, QByteArray *dialled = nullptr) const;
    // Takes one answer, from a peer of the observer group (ObservedAddresses::observerGroup),
    // into the status.
    void record(Observation observation, const QByteArray &group, const QByteArray &address = {});
    // The addresses Quorum peers dialled us back on while we are Public, the most dialled first.
    QList<QByteArray> confirmedAddresses() const;

private:
    struct Answer
    {
        QByteArray group;
        Observation observation;
        QByteArray address;
        std::chrono::steady_clock::time_point at;
    };
    struct Picked
    {
        QByteArray peerId;
        QByteArray group;
    };

    void run();
    std::optional<Picked> pickPeer();
    std::chrono::steady_clock::time_point nextProbe() const;
    // With m_lock held: the answers that back the current status.
    int supporting() const;

    Swarm &m_swarm;
    Reachability &m_reachability;
    const Options m_options;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    QList<Answer> m_answers; // most recent first
    QList<QByteArray> m_confirmed;
    std::chrono::steady_clock::time_point m_lastProbe{};
    std::chrono::steady_clock::time_point m_lastTry{};
    QHash<QByteArray, std::chrono::steady_clock::time_point> m_recentProbes;
    std::thread m_thread;
};

} // namespace IpfsNode::P2p
