/*
 * Replaces relayed connections with direct ones by having both peers dial at the same moment. The
 * side that was reached through its relay starts: identified() spawns initiate(), which tries
 * public addresses first and then runs exchange() up to the retry limit. The other side answers
 * through take() and respond(). Both swap addresses by CONNECT, time their dials by SYNC and dial
 * in punch(). Each exchange runs on its own detached thread; m_lock guards the set of busy peers,
 * the thread count and the rate records, and stop() waits for the count to reach zero.
 */
#include "holepuncher.h"

#include <p2p/swarm/connection.h>
#include "dcutrmessage.h"
#include <p2p/transport/lengthprefix.h>
#include <formats/multiaddress.h>
#include <p2p/transport/multistream.h>
#include <p2p/transport/streamreader.h>
#include <p2p/swarm/swarm.h>
#include <p2p/transport/yamuxstream.h>

#include <formats/multibase.h>

#include <QLoggingCategory>

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace IpfsNode::P2p {

static Q_LOGGING_CATEGORY(lcHolePunch, "VorletHolePunch", QtInfoMsg)

namespace {

using Clock = std::chrono::steady_clock;

// Whether the connection's relay is on this machine: then so is the peer, and loopback
// addresses reach it.
bool throughLoopback(const Connection &relayed)
{
    // Without a circuit address, or when the relay is not reached over plain TCP, the answer is
    // false and loopback addresses are left out.
    const auto circuit = Multiaddress::circuit(relayed.remoteAddress());
    const auto relay = circuit ? Multiaddress::tcpEndpoint(circuit->relayAddress) : std::nullopt;
    return relay && relay->host.isLoopback();
}

// A direct TCP address a peer across the relay could reach.
bool worthPunching(const QByteArray &address, bool loopback)
{
    if (Multiaddress::circuit(address))
        return false;
    const auto endpoint = Multiaddress::tcpEndpoint(address);
    // Loopback has to match in both directions. Through a local relay only loopback addresses
    // pass, and through a remote one none do, since there they would lead the dialling machine to
    // itself.
    return endpoint && endpoint->port != 0 && !Multiaddress::isUnroutable(endpoint->host)
           && !endpoint->host.isLinkLocal() && endpoint->host.isLoopback() == loopback;
}

// Addresses no NAT stands in front of: what a peer announcing one may be dialled at straight away.
bool isPublic(const QByteArray &address)
{
    // Private IPv4 ranges, the range shared behind carrier NATs, and IPv6 unique local addresses.
    // An address in one of them may still be worth punching; it just isn't dialled ahead of the
    // exchange.
    static const QList<QPair<QHostAddress, int>> local = {
        QHostAddress::parseSubnet(u"10.0.0.0/8"_s),     QHostAddress::parseSubnet(u"172.16.0.0/12"_s),
        QHostAddress::parseSubnet(u"192.168.0.0/16"_s), QHostAddress::parseSubnet(u"100.64.0.0/10"_s),
        QHostAddress::parseSubnet(u"fc00::/7"_s),
    };
    const auto endpoint = Multiaddress::tcpEndpoint(address);
    if (!endpoint || endpoint->port == 0 || Multiaddress::isUnroutable(endpoint->host) || endpoint->host.isLoopback()
        || endpoint->host.isLinkLocal())
        return false;
    return std::none_of(local.cbegin(), local.cend(),
                        [&](const auto &range) { return endpoint->host.isInSubnet(range); });
}

QByteArray framed(DcutrMessage::Type type, const QList<QByteArray> &addresses = {})
{
    DcutrMessage message;
    message.type = type;
    message.observedAddresses = addresses;
    return LengthPrefix::encode(message.encode());
}

std::optional<DcutrMessage> readMessage(StreamReader &reader, DcutrMessage::Type expected, Deadline deadline)
{
    const auto message = reader.readMessage(DcutrMessage::MaxSize, deadline);
    auto decoded = message ? DcutrMessage::decode(*message) : std::nullopt;
    // A valid message of the other type counts as a failure too, so the steps of an exchange
    // cannot be taken out of order.
    if (!decoded || decoded->type != expected)
        return std::nullopt;
    return decoded;
}

} // namespace

HolePuncher::Options HolePuncher::Options::fromConfig(const QJsonObject &config, QStringList *warnings)
{
    Options options;
    const QJsonObject swarm = config[u"Swarm"_s].toObject();
    const QJsonValue relayClient = swarm[u"RelayClient"_s][u"Enabled"_s];
    // Only an explicit false counts as off; a missing or malformed value leaves the relay client
    // on.
    const bool relayClientOff = relayClient.isBool() && !relayClient.toBool();
    const QJsonValue value = swarm[u"EnableHolePunching"_s];
    // An explicit setting wins, even against a relay client that is off, which earns just a
    // warning. Without one, hole punching is on unless the relay client is off.
    if (value.isBool()) {
        options.enabled = value.toBool();
        if (options.enabled && relayClientOff && warnings)
            warnings->append(u"Swarm.EnableHolePunching is on while Swarm.RelayClient.Enabled is off: holes are "
                             "punched only on relayed connections this node dials"_s);
        return options;
    }
    if (!value.isUndefined() && !value.isNull() && warnings)
        warnings->append(u"ignoring Swarm.EnableHolePunching: not true or false"_s);
    options.enabled = !relayClientOff;
    return options;
}

HolePuncher::HolePuncher(Swarm &swarm, Options options) : m_swarm(swarm), m_options(std::move(options)) {}

HolePuncher::~HolePuncher()
{
    stop();
}

void HolePuncher::start()
{
    if (!m_options.enabled)
        return;
    // The taker answers exchanges other peers start and the observer starts ours. When disabled
    // neither is set, so this class does nothing on the swarm.
    m_swarm.setStreamTaker(Protocol, [this](const std::shared_ptr<Connection> &relayed,
                                            const std::shared_ptr<YamuxStream> &stream, QByteArray buffered) {
        take(relayed, stream, std::move(buffered));
    });
    m_swarm.setIdentifiedObserver([this](const std::shared_ptr<Connection> &connection) { identified(connection); });
}

void HolePuncher::stop()
{
    std::unique_lock lock(m_lock);
    // From here on claim() refuses new exchanges and pause() returns early. start() does not clear
    // the flag, so a stopped puncher takes up no further work.
    m_stopping = true;
    m_changed.notify_all();
    // Exchanges end with their connections, or at their deadlines.
    m_changed.wait(lock, [this] { return m_threads == 0; });
}

bool HolePuncher::claim(const QByteArray &peerId)
{
    // Call with m_lock held, and keep holding it through spawn(). Otherwise stop() could find no
    // threads in between and return just before one starts. The claimed peer is freed by the
    // spawned thread, so a claim without a spawn would block that peer for good.
    if (m_stopping || m_exchanges.size() >= m_options.maxExchanges || m_exchanges.contains(peerId))
        return false;
    m_exchanges.insert(peerId);
    return true;
}

void HolePuncher::spawn(const QByteArray &peerId, std::function<void()> work)
{
    ++m_threads; // with m_lock held
    std::thread([this, peerId, work = std::move(work)] {
        work();
        // Claim and count are given up in one step under the lock, so stop() sees zero only when
        // this thread no longer needs the object's state.
        std::lock_guard lock(m_lock);
        m_exchanges.remove(peerId);
        --m_threads;
        m_changed.notify_all();
    }).detach();
}

bool HolePuncher::pause(std::chrono::milliseconds time)
{
    std::unique_lock lock(m_lock);
    // True when the whole time has passed, false as soon as stop() is called. The predicate also
    // covers a stop that came before the wait.
    return !m_changed.wait_for(lock, time, [this] { return m_stopping; });
}

bool HolePuncher::stopping() const
{
    std::lock_guard lock(m_lock);
    return m_stopping;
}

bool HolePuncher::hasDirect(const QByteArray &peerId) const
{
    for (const auto &connection : m_swarm.connections())
        if (connection->peerId() == peerId && !connection->isRelayed())
            return true;
    return false;
}

QList<QByteArray> HolePuncher::ownAddresses(const Connection &relayed) const
{
    const bool loopback = throughLoopback(relayed);
    const QList<QByteArray> listening = m_swarm.listenAddresses();
    QList<QByteArray> candidates;
    // A NAT that maps our listen port keeps its number outside: where peers see us, on it.
    for (const QHostAddress &host : m_swarm.observedAddresses().hosts())
        for (const QByteArray &address : listening)
            if (const auto endpoint = Multiaddress::tcpEndpoint(address); endpoint && endpoint->host.protocol() == host.protocol())
                candidates.append(Multiaddress::fromEndpoint({host, endpoint->port}));
    // The listen addresses come second, so when maxAddresses cuts the list the observed ones are
    // kept.
    candidates += listening;
    QList<QByteArray> out;
    for (const QByteArray &address : std::as_const(candidates))
        if (out.size() < m_options.maxAddresses && !out.contains(address) && worthPunching(address, loopback))
            out.append(address);
    return out;
}

QList<QByteArray> HolePuncher::dialable(const Connection &relayed, const QList<QByteArray> &addresses) const
{
    const bool loopback = throughLoopback(relayed);
    QList<QByteArray> out;
    for (const QByteArray &address : addresses) {
        if (out.size() >= m_options.maxDials)
            break;
        // An address naming another peer is dropped; one naming nobody is taken to be this peer's.
        // The id is then removed, so both spellings of an address count once against maxDials.
        const auto named = Multiaddress::peerId(address);
        if (named && *named != relayed.peerId())
            continue;
        const QByteArray plain = Multiaddress::withoutPeerId(address);
        if (!out.contains(plain) && worthPunching(plain, loopback))
            out.append(plain);
    }
    return out;
}

void HolePuncher::identified(const std::shared_ptr<Connection> &connection)
{
    // We start when a peer that speaks the protocol reached us through our relay.
    if (!connection->isRelayed() || connection->direction() != Connection::Direction::Inbound)
        return;
    // Nothing starts unless the peer's identify data lists the protocol, which spares opening a
    // stream it would refuse.
    const auto identify = connection->identified();
    if (!identify || !identify->protocols.contains(QByteArray(Protocol)))
        return;
    std::lock_guard lock(m_lock);
    if (!claim(connection->peerId()))
        return;
    spawn(connection->peerId(), [this, connection] { initiate(connection); });
}

void HolePuncher::initiate(const std::shared_ptr<Connection> &relayed)
{
    const QByteArray peerId = relayed->peerId();
    if (hasDirect(peerId))
        return;
    // A peer that announces a public address is dialled there first.
    QList<QByteArray> announced;
    if (const auto identify = relayed->identified())
        for (const QByteArray &address : identify->listenAddresses)
            if (isPublic(address) && announced.size() < m_options.maxDials
                && !announced.contains(Multiaddress::withoutPeerId(address)))
                announced.append(Multiaddress::withoutPeerId(address));
    // This first dial uses no exchange with the peer, so it does not count against peerExchanges,
    // though its dials count against dialsPerMinute.
    if (!announced.isEmpty() && punch(peerId, announced)) {
        qCInfo(lcHolePunch).noquote() << "dialled" << base58Encode(peerId) << "directly";
        return;
    }
    for (int attempt = 1; attempt <= m_options.retries; ++attempt) {
        // Checked before each attempt, as an earlier one may have lasted several timeouts and the
        // peer may have connected to us since.
        if (relayed->isClosed() || hasDirect(peerId) || stopping())
            return;
        if (!admitExchange(peerId)) {
            qCInfo(lcHolePunch).noquote() << "no more hole punching with" << base58Encode(peerId) << "for now";
            return;
        }
        switch (exchange(relayed)) {
        case Outcome::Direct:
            qCInfo(lcHolePunch).noquote() << "punched through to" << base58Encode(peerId) << "on attempt" << attempt;
            return;
        case Outcome::Refused:
            qCInfo(lcHolePunch).noquote() << "no hole punching with" << base58Encode(peerId);
            return;
        // Only a failed dial is tried again. Refused covers a peer or a stream that did not take
        // part, and having no addresses to offer, which ends the loop at once.
        case Outcome::DialFailed:
            qCInfo(lcHolePunch).noquote() << "hole punching attempt" << attempt << "with" << base58Encode(peerId)
                                          << "did not connect";
            break;
        }
    }
}

HolePuncher::Outcome HolePuncher::exchange(const std::shared_ptr<Connection> &relayed)
{
    const QList<QByteArray> ours = ownAddresses(*relayed);
    if (ours.isEmpty())
        return Outcome::Refused;
    // Opening the stream, agreeing on the protocol and sending CONNECT share this deadline. The
    // answer and the SYNC each get a new one.
    Deadline deadline = deadlineIn(m_options.streamTimeout);
    const auto stream = relayed->session().openStream(deadline);
    if (!stream)
        return Outcome::Refused;
    StreamReader reader(*stream);
    if (!Multistream::select(*stream, reader, Protocol, deadline)) {
        stream->reset();
        return Outcome::Refused;
    }
    stream->setProtocol(Protocol);
    // The clock starts right before CONNECT is written and stops once the answer is read, so
    // opening the stream does not inflate the round trip the dial is timed by.
    const auto sent = Clock::now();
    const auto answer = stream->write(framed(DcutrMessage::Type::Connect, ours), deadline)
                            ? readMessage(reader, DcutrMessage::Type::Connect, deadlineIn(m_options.streamTimeout))
                            : std::nullopt;
    const auto roundTrip = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    const QList<QByteArray> theirs = answer ? dialable(*relayed, answer->observedAddresses) : QList<QByteArray>{};
    deadline = deadlineIn(m_options.streamTimeout);
    if (theirs.isEmpty() || !stream->write(framed(DcutrMessage::Type::Sync), deadline)) {
        stream->reset();
        return Outcome::Refused;
    }
    stream->closeWrite();
    // The SYNC reaches the peer half a round trip from now, and it dials then: so do we.
    bool direct = pause(roundTrip / 2) && punch(relayed->peerId(), theirs);
    finish(*stream, reader);
    // The peer's dial may have got through where ours did not.
    direct = direct || hasDirect(relayed->peerId());
    return direct ? Outcome::Direct : Outcome::DialFailed;
}

void HolePuncher::take(const std::shared_ptr<Connection> &relayed, const std::shared_ptr<YamuxStream> &stream,
                       QByteArray buffered)
{
    std::lock_guard lock(m_lock);
    // Only a relayed connection has a hole to punch; one exchange with a peer at a time.
    if (!relayed->isRelayed() || !claim(relayed->peerId())) {
        // A peer that is already busy is turned away here instead of queued. This also settles the
        // case where both sides start an exchange at once.
        stream->reset();
        return;
    }
    spawn(relayed->peerId(), [this, relayed, stream, buffered = std::move(buffered)]() mutable {
        respond(relayed, stream, std::move(buffered));
    });
}

void HolePuncher::respond(const std::shared_ptr<Connection> &relayed, const std::shared_ptr<YamuxStream> &stream,
                          QByteArray buffered)
{
    const QByteArray peerId = relayed->peerId();
    const auto refuse = [&](const char *why) {
        qCInfo(lcHolePunch).noquote() << "refused hole punching with" << base58Encode(peerId) << ":" << why;
        stream->reset();
    };
    // Checked before anything is read, so a peer that asks too often costs no more than a stream
    // reset.
    if (!admitExchange(peerId))
        return refuse("enough exchanges with it lately");
    // The reader starts with the bytes already taken off the stream; without them the beginning of
    // the CONNECT could be lost.
    StreamReader reader(*stream, std::move(buffered));
    const auto connect = readMessage(reader, DcutrMessage::Type::Connect, deadlineIn(m_options.streamTimeout));
    if (!connect)
        return refuse("no CONNECT");
    const QList<QByteArray> theirs = dialable(*relayed, connect->observedAddresses);
    if (theirs.isEmpty())
        return refuse("no address to dial");
    // Our addresses are only worked out and sent once the peer has given at least one we would
    // dial.
    const QList<QByteArray> ours = ownAddresses(*relayed);
    if (ours.isEmpty())
        return refuse("no address of ours to offer");
    if (!stream->write(framed(DcutrMessage::Type::Connect, ours), deadlineIn(m_options.streamTimeout))
        || !readMessage(reader, DcutrMessage::Type::Sync, deadlineIn(m_options.streamTimeout)))
        return refuse("no SYNC");
    // The peer dials half a round trip after its SYNC, when it reached us: now, unless an
    // earlier exchange made a connection already.
    bool direct = hasDirect(peerId) || punch(peerId, theirs);
    stream->closeWrite();
    finish(*stream, reader);
    // The peer's dial may have got through where ours did not.
    direct = direct || hasDirect(peerId);
    qCInfo(lcHolePunch).noquote() << (direct ? "punched through to" : "could not punch through to")
                                  << base58Encode(peerId);
}

void HolePuncher::finish(YamuxStream &stream, StreamReader &reader)
{
    // A reset now could overtake what the peer has not read yet: it closes the stream once it
    // dialled, or soon gives up.
    reader.readMessage(DcutrMessage::MaxSize, deadlineIn(m_options.dialTimeout));
    stream.reset();
}

bool HolePuncher::admitExchange(const QByteArray &peerId)
{
    const auto now = Clock::now();
    std::lock_guard lock(m_lock);
    // A sliding window per peer, shared by the exchanges we start and those we answer. Expired
    // times are dropped for all peers on each call, so peers not heard from leave the map.
    for (auto it = m_recentExchanges.begin(); it != m_recentExchanges.end();) {
        it->removeIf([&](Clock::time_point at) { return now - at >= m_options.peerWindow; });
        it = it->isEmpty() ? m_recentExchanges.erase(it) : std::next(it);
    }
    auto it = m_recentExchanges.find(peerId);
    if (it != m_recentExchanges.end() && it->size() >= m_options.peerExchanges)
        return false;
    if (it == m_recentExchanges.end()) {
        if (m_recentExchanges.size() >= 4096) // so many peers at once: the first ones are forgotten
            m_recentExchanges.erase(m_recentExchanges.begin());
        it = m_recentExchanges.insert(peerId, {});
    }
    // Recorded before the exchange runs, so failed ones count as well. Each retry in initiate()
    // also takes one.
    it->append(now);
    return true;
}

int HolePuncher::admitDials(int wanted)
{
    const auto now = Clock::now();
    std::lock_guard lock(m_lock);
    m_recentDials.removeIf([&](Clock::time_point at) { return now - at >= std::chrono::minutes(1); });
    // Grants part of a request when the minute is nearly used up: with a limit of 10, 8 recent
    // dials and 4 wanted, the result is 2. It is 0 once the limit is reached.
    const int allowed = std::clamp(m_options.dialsPerMinute - int(m_recentDials.size()), 0, wanted);
    for (int i = 0; i < allowed; ++i)
        m_recentDials.append(now);
    return allowed;
}

bool HolePuncher::punch(const QByteArray &peerId, const QList<QByteArray> &addresses)
{
    const Deadline deadline = deadlineIn(m_options.dialTimeout);
    std::vector<std::future<std::shared_ptr<Connection>>> dials;
    // The budget may cut the list short, and the addresses at its front are the ones kept. With
    // none allowed no dial is made, and the result depends on a direct connection already being
    // there.
    const int allowed = admitDials(int(std::min<qsizetype>(addresses.size(), m_options.maxDials)));
    // The dials run side by side under one deadline, so a dead address does not delay the others.
    // A punch needs this, as the peer's NAT is only open to us around the moment it dials.
    for (const QByteArray &address : addresses.first(allowed))
        dials.push_back(std::async(std::launch::async, [this, peerId, address, deadline] {
            return m_swarm.dialDirect({peerId, {}}, address, deadline);
        }));
    // One direct connection is enough: should more addresses have answered, the rest go.
    std::shared_ptr<Connection> kept;
    for (auto &dial : dials) {
        // Each dial is waited for, even after one has succeeded, so no late connection is left
        // without being kept or closed.
        const auto connection = dial.get();
        if (!connection)
            continue;
        if (!kept)
            kept = connection;
        else
            connection->close();
    }
    return kept || hasDirect(peerId);
}

} // namespace IpfsNode::P2p
