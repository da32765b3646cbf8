#pragma once

#include <p2p/transport/bytestream.h>
#include <p2p/swarm/messagenetwork.h>

#include <QHash>
#include <QSet>
#include <QJsonObject>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace IpfsNode::P2p {

class Connection;
class StreamReader;
class Swarm;
class YamuxStream;

// Hole punching ("/libp2p/dcutr"): a connection through a relay becomes a direct one. When a
// peer reaches us through a relay that holds our reservation, we start: we send the addresses
// we are seen at (CONNECT), time the peer's answer, tell it to dial (SYNC) and dial its
// addresses half a round trip later, so that both dials cross the NATs at about the same time.
// When we reached a peer through a relay and it starts, we answer with our addresses and dial
// it as soon as its SYNC arrives. A direct connection then carries the new streams; the
// relayed one is left to end at its relay's limits. Each step has its deadline, a message its
// size and address count, and only a few exchanges run at once, one per peer; a peer gets a
// few exchanges in a while, a punch dials a few of its addresses, and all punches together
// only so many a minute.
class HolePuncher final
{
public:
    struct Options
    {
        // "Swarm.EnableHolePunching": on unless false, or unless the relay client is turned off
        // and this is left out.
        bool enabled = true;
        int retries = 3;                               // exchanges we start with a peer
        std::chrono::milliseconds streamTimeout{60000}; // each message of an exchange
        std::chrono::milliseconds dialTimeout{5000};    // each direct dial
        int maxExchanges = 8;                           // at once, both roles
        int maxAddresses = 16;                          // sent in a CONNECT
        int maxDials = 4;                               // addresses dialled in one punch
        // Exchanges with one peer, both roles, within peerWindow; and dials in all a minute.
        int peerExchanges = 3;
        std::chrono::milliseconds peerWindow{10 * 60000};
        int dialsPerMinute = 32;

        static Options fromConfig(const QJsonObject &config, QStringList *warnings = nullptr);
    };

    HolePuncher(Swarm &swarm, Options options);
    ~HolePuncher();
    Q_DISABLE_COPY_MOVE(HolePuncher)

    // Joins the swarm (the protocol, the new relayed connections) when enabled. Call before
    // the swarm starts; stop after it stopped, before it is destroyed.
    void start();
    void stop();

    // Our addresses for a CONNECT over the relayed connection: where peers see us on our listen
    // ports, then where we listen; never a circuit, and loopback only through a relay on
    // loopback (then the peer is on this machine too).
    QList<QByteArray> ownAddresses(const Connection &relayed) const;
    // The addresses of a peer's CONNECT worth dialling, by the same rules.
    QList<QByteArray> dialable(const Connection &relayed, const QList<QByteArray> &addresses) const;

    static constexpr char Protocol[] = "/libp2p/dcutr";

private:
    enum class Outcome { Direct, DialFailed, Refused };

    void identified(const std::shared_ptr<Connection> &connection);
    void take(const std::shared_ptr<Connection> &relayed, const std::shared_ptr<YamuxStream> &stream,
              QByteArray buffered);
    void initiate(const std::shared_ptr<Connection> &relayed);
    Outcome exchange(const std::shared_ptr<Connection> &relayed);
    void respond(const std::shared_ptr<Connection> &relayed, const std::shared_ptr<YamuxStream> &stream,
                 QByteArray buffered);
    // Dials the addresses at once, as many as the dial budget allows; true once a direct
    // connection to the peer is open.
    bool punch(const QByteArray &peerId, const QList<QByteArray> &addresses);
    // Counts an exchange with the peer; false when it had its share of them lately.
    bool admitExchange(const QByteArray &peerId);
    // How many of `wanted` dials the overall budget allows now; they are counted.
    int admitDials(int wanted);
    bool hasDirect(const QByteArray &peerId) const;
    // Ends our side of the exchange's stream once the peer ended its own.
    void finish(YamuxStream &stream, StreamReader &reader);
    // A place for an exchange with the peer (with m_lock held); false when none is free.
    bool claim(const QByteArray &peerId);
    void spawn(const QByteArray &peerId, std::function<void()> work);
    // Waits the time unless stopping first; false when stopping.
    bool pause(std::chrono::milliseconds time);
    bool stopping() const;

    Swarm &m_swarm;
    const Options m_options;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stopping = false;
    int m_threads = 0;
    QSet<QByteArray> m_exchanges; // the peers with one running
    QHash<QByteArray, QList<std::chrono::steady_clock::time_point>> m_recentExchanges; // by peer
    QList<std::chrono::steady_clock::time_point> m_recentDials;
};

} // namespace IpfsNode::P2p
