#pragma once

// A circuit relay played by the test, in process over loopback: it answers RESERVE as the test
// sets it up and brings peers to a client over the stop protocol, as a relay does once someone
// asks it to connect them. With the small helpers of the relay tests.

#include <keys/ed25519key.h>
#include <formats/protobuf.h>
#include <p2p/nat/circuitmessage.h>
#include <p2p/swarm/connection.h>
#include <p2p/transport/lengthprefix.h>
#include <formats/multiaddress.h>
#include <p2p/transport/multistream.h>
#include <p2p/nat/relayclient.h>
#include <p2p/nat/reservationvoucher.h>
#include <p2p/transport/streamreader.h>
#include <p2p/swarm/swarm.h>
#include <p2p/transport/yamuxstream.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace RelayTesting {

using namespace IpfsNode;
using namespace IpfsNode::P2p;
using namespace Qt::StringLiterals;

inline Deadline soon()
{
    return deadlineIn(std::chrono::seconds(10));
}

inline std::unique_ptr<Swarm> startSwarm(const Ed25519Key &key)
{
    SwarmOptions options;
    options.listenAddresses = {*Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/0"_s)};
    auto swarm = std::make_unique<Swarm>(key, options);
    if (!swarm->listen().isEmpty())
        return nullptr;
    swarm->start();
    return swarm;
}

inline PeerInfo infoOf(const Swarm &swarm)
{
    return {swarm.localPeerId(), swarm.listenAddresses()};
}

inline QByteArray envelope(const Ed25519Key &signer, const QByteArray &payloadType, const QByteArray &payload)
{
    QByteArray out;
    Protobuf::appendBytes(out, 1, signer.publicProtobuf());
    Protobuf::appendBytes(out, 2, payloadType);
    Protobuf::appendBytes(out, 3, payload);
    Protobuf::appendBytes(out, 5, signer.sign(ReservationVoucher::signedBytes(payloadType, payload)));
    return out;
}

inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 8000)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

inline bool connectedTo(const Swarm &swarm, const QByteArray &peerId)
{
    for (const auto &connection : swarm.connections())
        if (connection->peerId() == peerId)
            return true;
    return false;
}

// A relay played by the test: it answers RESERVE as the test sets it up and brings peers to
// the client over the stop protocol, as a relay does once someone asks it to connect them.
class TestRelay
{
public:
    TestRelay() : m_swarm(startSwarm(m_key))
    {
        m_swarm->setStreamTaker(RelayClient::HopProtocol, [this](const std::shared_ptr<Connection> &connection,
                                                                 const std::shared_ptr<YamuxStream> &stream,
                                                                 QByteArray buffered) {
            std::lock_guard lock(m_lock);
            m_threads.emplace_back([this, connection, stream, buffered] { serveHop(connection, stream, buffered); });
        });
    }
    ~TestRelay()
    {
        m_swarm->stop();
        std::lock_guard lock(m_lock);
        for (std::thread &thread : m_threads)
            thread.join();
    }

    Swarm &swarm() { return *m_swarm; }
    QByteArray id() const { return m_key.peerIdBytes(); }

    std::atomic<int> reserves = 0;
    std::atomic<CircuitMessage::Status> status = CircuitMessage::Ok;
    std::atomic<int> lifetimeSeconds = 3600;
    std::atomic<bool> forgedVoucher = false;
    // How long it waits between its answer to RESERVE and the end of its side of the stream,
    // as a busy relay does; reservation streams the client reset before that end (a relay
    // takes that for an answer not delivered, and drops the reservation).
    std::atomic<int> closeDelayMs = 0;
    std::atomic<int> resetBeforeEnd = 0;
    // What it does with a reservation request instead of answering: nothing (the client runs
    // into its deadline), or reset the stream.
    enum class Misbehaviour { None, Silent, Reset };
    std::atomic<Misbehaviour> misbehaviour = Misbehaviour::None;

    // What its reservations name as its addresses (binary, with or without /p2p); by default
    // where it listens.
    void offer(const QList<QByteArray> &addresses)
    {
        std::lock_guard lock(m_lock);
        m_offered = addresses;
    }

    // Opens a stop stream to `client` for `from` with `limit`: the client's answer, and when it
    // is OK, the connection `from` gets over that stream (served by its own swarm).
    CircuitMessage::Status connect(Swarm &client, Swarm &from, CircuitMessage::Limit limit)
    {
        const auto connection = m_swarm->connect(infoOf(client), soon());
        if (!connection)
            return CircuitMessage::Unused;
        const auto stream = connection->session().openStream(soon());
        if (!stream)
            return CircuitMessage::Unused;
        StreamReader reader(*stream);
        if (!Multistream::select(*stream, reader, RelayClient::StopProtocol, soon()))
            return CircuitMessage::Unused;
        CircuitMessage message;
        message.type = CircuitMessage::Type::Connect;
        message.hasPeer = true;
        message.peerId = from.localPeerId();
        message.limit = limit;
        stream->write(LengthPrefix::encode(message.encode(CircuitMessage::Protocol::Stop)), soon());
        const auto reply = reader.readMessage(CircuitMessage::MaxSize, soon());
        const auto answer = reply ? CircuitMessage::decode(*reply, CircuitMessage::Protocol::Stop) : std::nullopt;
        if (!answer)
            return CircuitMessage::Unused;
        if (answer->status != CircuitMessage::Ok)
            return answer->status;
        auto relayed = Connection::upgradeRelayed(
            stream, Multiaddress::circuitThrough(Multiaddress::withPeerId(m_swarm->listenAddresses().value(0), id())),
            [stream] { stream->reset(); }, from.identity(), Connection::Direction::Outbound, client.localPeerId(),
            std::make_shared<TrafficCounter>(), {}, nullptr, soon());
        if (!relayed || !from.adopt(relayed))
            return CircuitMessage::ConnectionFailed;
        return CircuitMessage::Ok;
    }

    // Opens a stop stream to `client` as if bringing `from`, and then says nothing: with
    // `connect`, after its CONNECT (and the client's answer), else before it. Null when the
    // client refused the stream.
    std::shared_ptr<YamuxStream> openSilent(Swarm &client, const QByteArray &from, bool connect)
    {
        const auto connection = m_swarm->connect(infoOf(client), soon());
        const auto stream = connection ? connection->session().openStream(soon()) : nullptr;
        if (!stream)
            return nullptr;
        StreamReader reader(*stream);
        if (!Multistream::select(*stream, reader, RelayClient::StopProtocol, soon()))
            return nullptr;
        if (connect) {
            CircuitMessage message;
            message.type = CircuitMessage::Type::Connect;
            message.hasPeer = true;
            message.peerId = from;
            stream->write(LengthPrefix::encode(message.encode(CircuitMessage::Protocol::Stop)), soon());
            const auto reply = reader.readMessage(CircuitMessage::MaxSize, soon());
            const auto answer = reply ? CircuitMessage::decode(*reply, CircuitMessage::Protocol::Stop) : std::nullopt;
            if (!answer || answer->status != CircuitMessage::Ok)
                return nullptr;
        }
        return stream;
    }

private:
    void serveHop(const std::shared_ptr<Connection> &connection, const std::shared_ptr<YamuxStream> &stream,
                  const QByteArray &buffered)
    {
        StreamReader reader(*stream, buffered);
        const auto message = reader.readMessage(CircuitMessage::MaxSize, soon());
        const auto request = message ? CircuitMessage::decode(*message, CircuitMessage::Protocol::Hop) : std::nullopt;
        if (!request || request->type != CircuitMessage::Type::Reserve) {
            stream->reset();
            return;
        }
        ++reserves;
        if (misbehaviour == Misbehaviour::Reset) {
            stream->reset();
            return;
        }
        if (misbehaviour == Misbehaviour::Silent) {
            stream->readSome(soon()); // until the client gives up
            return;
        }
        CircuitMessage reply = CircuitMessage::statusMessage(status);
        if (status == CircuitMessage::Ok) {
            CircuitMessage::Reservation reservation;
            reservation.expire = std::uint64_t(QDateTime::currentSecsSinceEpoch() + lifetimeSeconds);
            {
                std::lock_guard lock(m_lock);
                reservation.addresses = m_offered;
            }
            if (reservation.addresses.isEmpty())
                reservation.addresses = {Multiaddress::withPeerId(m_swarm->listenAddresses().value(0), id())};
            ReservationVoucher voucher{id(), connection->peerId(), reservation.expire};
            const Ed25519Key signer = forgedVoucher ? Ed25519Key::generate() : m_key;
            if (forgedVoucher)
                voucher.relay = signer.peerIdBytes();
            reservation.voucher = envelope(signer, ReservationVoucher::PayloadType, voucher.payload());
            reply.reservation = reservation;
            reply.limit = CircuitMessage::Limit{120, 1 << 17};
        }
        stream->write(LengthPrefix::encode(reply.encode(CircuitMessage::Protocol::Hop)), soon());
        std::this_thread::sleep_for(std::chrono::milliseconds(closeDelayMs));
        if (stream->isReset())
            ++resetBeforeEnd;
        stream->closeWrite();
    }

    const Ed25519Key m_key = Ed25519Key::generate();
    std::unique_ptr<Swarm> m_swarm;
    std::mutex m_lock;
    std::vector<std::thread> m_threads;
    QList<QByteArray> m_offered;
};

} // namespace RelayTesting
