/*
 * Keeps reservations with relays and carries connections through relays in both directions. One
 * thread turns about twice a second: while enabled it drops, renews and gains reservations, while
 * disabled it lets go of them. A stream that a relay opens to us gets a detached thread of its
 * own; a circuit we dial runs on the thread that calls dial(). Both ways end alike: the relay's
 * stream is wrapped in its limits and upgraded to a connection. m_lock guards the shared state and
 * is released before anything waits on a relay; stop() waits for the threads started here.
 */
#include "relayclient.h"

#include <p2p/swarm/connection.h>
#include <p2p/transport/lengthprefix.h>
#include <p2p/transport/limitedstream.h>
#include <formats/multiaddress.h>
#include <p2p/transport/multistream.h>
#include "reservationvoucher.h"
#include <p2p/transport/streamreader.h>
#include <p2p/swarm/swarm.h>
#include <p2p/transport/yamuxstream.h>

#include <keys/ed25519key.h>
#include <formats/multibase.h>

#include <QDateTime>
#include <QJsonArray>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace IpfsNode::P2p {

static Q_LOGGING_CATEGORY(lcRelay, "VorletRelay", QtInfoMsg)

namespace {

using Clock = std::chrono::steady_clock;

// Relays say when a reservation ends; whatever they say, it is renewed at least once a day.
constexpr auto MaxLifetime = std::chrono::hours(24);
// Limits both the addresses kept for one relay and the trial dials spent on proving them, so a
// long list in an answer costs at most eight dials.
constexpr int MaxAddressesPerRelay = 8;
constexpr qsizetype MaxPeerIdSize = 128;
constexpr auto StopMessageTimeout = std::chrono::seconds(3);
// How long a reservation's stream waits for the relay to end its side after the answer.
constexpr auto HopCloseWait = std::chrono::seconds(2);

// Why a stream of ours got no answer: what the stream and the clock tell.
QString silenceText(const YamuxStream &stream, Deadline deadline)
{
    // The order decides the text: a reset is reported as such even when the deadline has passed as
    // well, and a close is what remains when neither holds.
    if (stream.isReset())
        return u"the relay reset the stream"_s;
    if (Clock::now() >= deadline)
        return u"the relay did not answer in time"_s;
    return u"the relay closed the stream"_s;
}

// Returns a stream on which the hop protocol is agreed, or null with *error set, so error must not
// be null. The reader points into holder, which the caller keeps as long as it reads. The same
// reader has to serve the whole exchange, as it may already hold bytes that came after the
// negotiation.
std::shared_ptr<YamuxStream> openHop(Connection &connection, StreamReader *&reader,
                                     std::unique_ptr<StreamReader> &holder, Deadline deadline, QString *error)
{
    auto stream = connection.session().openStream(deadline);
    if (!stream) {
        *error = connection.isClosed() ? u"the connection to the relay closed"_s
                                       : u"no room for another stream to the relay"_s;
        return nullptr;
    }
    holder = std::make_unique<StreamReader>(*stream);
    reader = holder.get();
    switch (Multistream::propose(*stream, *reader, RelayClient::HopProtocol, deadline)) {
    case Multistream::Outcome::Agreed:
        stream->setProtocol(RelayClient::HopProtocol);
        return stream;
    case Multistream::Outcome::NotAvailable:
        *error = u"the peer does not relay"_s;
        break;
    case Multistream::Outcome::NoAnswer:
        *error = silenceText(*stream, deadline);
        break;
    }
    stream->reset();
    return nullptr;
}

// One request and one answer under one deadline. An empty result comes with *error set; a decoded
// answer may still be a refusal or another type of message, which the callers check.
std::optional<CircuitMessage> exchange(YamuxStream &stream, StreamReader &reader, const CircuitMessage &message,
                                       CircuitMessage::Protocol protocol, Deadline deadline, QString *error)
{
    if (!stream.write(LengthPrefix::encode(message.encode(protocol)), deadline)) {
        *error = silenceText(stream, deadline);
        return std::nullopt;
    }
    const auto reply = reader.readMessage(CircuitMessage::MaxSize, deadline);
    if (!reply) {
        *error = silenceText(stream, deadline);
        return std::nullopt;
    }
    auto decoded = CircuitMessage::decode(*reply, protocol);
    if (!decoded)
        *error = u"the relay's answer is malformed"_s;
    return decoded;
}

QString statusText(CircuitMessage::Status status)
{
    switch (status) {
    case CircuitMessage::ReservationRefused: return u"reservation refused"_s;
    case CircuitMessage::ResourceLimitExceeded: return u"resource limit exceeded"_s;
    case CircuitMessage::PermissionDenied: return u"permission denied"_s;
    case CircuitMessage::ConnectionFailed: return u"connection failed"_s;
    case CircuitMessage::NoReservation: return u"no reservation"_s;
    case CircuitMessage::MalformedMessage: return u"malformed message"_s;
    case CircuitMessage::UnexpectedMessage: return u"unexpected message"_s;
    // Any code without a text above, Ok included, is shown by its number.
    default: return u"status "_s + QString::number(int(status));
    }
}

} // namespace

RelayClient::Options RelayClient::Options::fromConfig(const QJsonObject &config, QStringList *warnings)
{
    Options options;
    const QJsonObject section = config[u"Swarm"_s][u"RelayClient"_s].toObject();
    // A missing value, or one that is not a bool, leaves the default mode in place.
    const QJsonValue enabled = section[u"Enabled"_s];
    if (enabled.isBool())
        options.mode = enabled.toBool() ? Mode::On : Mode::Off;
    for (const QJsonValue &value : section[u"StaticRelays"_s].toArray()) {
        const QString text = value.toString();
        const auto binary = Multiaddress::fromText(text);
        const auto id = binary ? Multiaddress::peerId(*binary) : std::nullopt;
        if (!id) {
            if (warnings)
                warnings->append(u"ignoring the static relay \""_s + text + u"\": not a multiaddr with /p2p/"_s);
            continue;
        }
        const QByteArray address = Multiaddress::withoutPeerId(*binary);
        // Entries for one relay are merged: two lines with the same /p2p/ id and different
        // addresses become one relay with two addresses, so it is asked once and not twice.
        auto it = std::find_if(options.staticRelays.begin(), options.staticRelays.end(),
                               [&](const PeerInfo &peer) { return peer.id == *id; });
        if (it == options.staticRelays.end())
            options.staticRelays.append({*id, {address}});
        else if (!it->addresses.contains(address))
            it->addresses.append(address);
    }
    return options;
}

RelayClient::RelayClient(Swarm &swarm, Options options) : m_swarm(swarm), m_options(std::move(options))
{
    // Only Mode::On starts enabled. Mode::Off stays off, as setEnabled() refuses to turn it on;
    // any other mode waits for setEnabled(true).
    m_enabled = m_options.mode == Options::Mode::On;
}

RelayClient::~RelayClient()
{
    stop();
}

void RelayClient::start()
{
    // The callbacks hold a pointer to this client, so it has to outlive the swarm's use of them.
    // Some of them take m_lock, so calling into the swarm with m_lock held could deadlock.
    m_swarm.setStreamTaker(StopProtocol, [this](const std::shared_ptr<Connection> &relay,
                                                const std::shared_ptr<YamuxStream> &stream, QByteArray buffered) {
        accept(relay, stream, std::move(buffered));
    });
    m_swarm.setAddressSource([this] { return addresses(); });
    m_swarm.setProtected([this](const QByteArray &peerId) {
        std::lock_guard lock(m_lock);
        return m_reservations.contains(peerId);
    });
    m_swarm.setCircuitDialer([this](const PeerInfo &peer, const QByteArray &address, Deadline deadline) {
        return dial(peer, address, deadline);
    });
    m_thread = std::thread([this] { run(); });
}

void RelayClient::stop()
{
    {
        std::lock_guard lock(m_lock);
        // A later call returns at once, so the destructor may follow an explicit stop(). It does
        // not wait for a first call that is still running on another thread.
        if (m_stopping)
            return;
        m_stopping = true;
        m_wake.notify_all();
    }
    // Joined without m_lock, because run() needs the lock to see m_stopping and again for its last
    // dropAll().
    if (m_thread.joinable())
        m_thread.join();
    std::unique_lock lock(m_lock);
    // Stop handshakes end at their deadlines, or at once when the swarm closes their relays.
    m_wake.wait(lock, [this] { return m_threads == 0; });
}

void RelayClient::setEnabled(bool enabled)
{
    std::lock_guard lock(m_lock);
    if (m_options.mode == Options::Mode::Off)
        enabled = false;
    m_enabled = enabled;
    // This ends the long sleep in run(), but not its half-second wait, whose condition is
    // m_stopping alone. Reservations are therefore dropped or sought at the next turn, while
    // serveConnect() refuses new peers as soon as m_enabled is false.
    m_wake.notify_all();
}

bool RelayClient::isEnabled() const
{
    std::lock_guard lock(m_lock);
    return m_enabled;
}

QList<RelayClient::Reservation> RelayClient::reservations() const
{
    std::lock_guard lock(m_lock);
    return m_reservations.values();
}

QList<QByteArray> RelayClient::addresses() const
{
    QList<QByteArray> out;
    std::lock_guard lock(m_lock);
    for (const Reservation &reservation : m_reservations)
        out += reservation.addresses;
    // Sorted so that keep() can compare two of these lists and see a difference only when the
    // addresses differ, not when their order does.
    std::sort(out.begin(), out.end());
    return out;
}

void RelayClient::setAddressesChanged(std::function<void()> changed)
{
    std::lock_guard lock(m_lock);
    m_addressesChanged = std::move(changed);
}

void RelayClient::changed()
{
    std::function<void()> callback;
    {
        std::lock_guard lock(m_lock);
        // Copied under the lock and called outside it, so the callback may call addresses() or
        // reservations(), which take the lock themselves.
        callback = m_addressesChanged;
    }
    if (callback)
        callback();
}

void RelayClient::spawn(std::function<void()> work)
{
    // Counted before the thread starts, so that stop() cannot see zero while a thread is about to
    // run.
    ++m_threads; // with m_lock held
    std::thread([this, work = std::move(work)] {
        work();
        // Any lock that work() took is released by now. Notifying with m_lock held keeps stop(),
        // and the destructor behind it, from going on while this thread still uses m_wake.
        std::lock_guard lock(m_lock);
        --m_threads;
        m_wake.notify_all();
    }).detach();
}

void RelayClient::run()
{
    bool dropped = false; // switched off, and everything dropped since
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            // The wait comes first, so the first round begins half a second after start(), and a
            // stop during the wait ends the thread without another round.
            if (m_wake.wait_for(lock, std::chrono::milliseconds(500), [this] { return m_stopping; }))
                break;
            // Switched off with nothing held, it has nothing to look after: it sleeps until it
            // is switched on, or a reservation asked for before comes back (the end of the
            // thread that asked wakes it).
            if (dropped && !m_enabled && m_reservations.isEmpty())
                m_wake.wait(lock, [this] { return m_stopping || m_enabled || !m_reservations.isEmpty(); });
            if (m_stopping)
                break;
        }
        dropped = !isEnabled();
        if (dropped)
            dropAll();
        else
            keep();
    }
    // Runs before stop() gets past its join. If a reservation was held, the callback from
    // setAddressesChanged() is called once more here, so it must still be valid at that time.
    dropAll();
}

void RelayClient::dropAll()
{
    {
        std::lock_guard lock(m_lock);
        m_lastAsked.clear(); // once on again, reservations are asked for anew
        // With nothing held nothing was announced, so nobody needs to hear of a change.
        if (m_reservations.isEmpty())
            return;
        m_reservations.clear();
    }
    changed();
}

void RelayClient::failed(const QByteArray &relay, const QString &why)
{
    qCInfo(lcRelay).noquote() << "no reservation with" << base58Encode(relay) << ":" << why;
    std::lock_guard lock(m_lock);
    Backoff &backoff = m_backoff[relay];
    // The delay doubles with each failure up to the cap: with retryAfter at 1 minute and
    // maxRetryAfter at 5, a relay is left alone for 1, 2, 4, 5 and again 5 minutes. A reservation
    // gained in keep() removes the entry, so the next failure starts at the shortest delay.
    backoff.delay = backoff.delay.count() == 0 ? m_options.retryAfter
                                               : std::min(backoff.delay * 2, m_options.maxRetryAfter);
    backoff.until = Clock::now() + backoff.delay;
    // Bounds the table. The entry that goes is the first in the container's order, not necessarily
    // the oldest; losing it only means that its relay may be asked sooner.
    if (m_backoff.size() > 1024)
        m_backoff.erase(m_backoff.begin());
}

// One round: drop what ended, renew what is due, then fill up to the wanted number. It runs on the
// client's own thread, one round at a time, so no other round changes the reservations while it
// waits on a relay.
void RelayClient::keep()
{
    const auto now = Clock::now();
    QHash<QByteArray, std::shared_ptr<Connection>> open;
    QList<std::shared_ptr<Connection>> offering; // connected peers that relay
    for (const auto &connection : m_swarm.connections()) {
        // Reservations live on direct connections only. A relay to which just a relayed connection
        // is left counts as gone, and its reservation is dropped below.
        if (connection->isRelayed())
            continue;
        open.insert(connection->peerId(), connection);
        const auto identified = connection->identified();
        if (identified && identified->protocols.contains(HopProtocol))
            offering.append(connection);
    }
    // Taken before anything is dropped or renewed, so the comparison at the end covers the whole
    // round and leads to one call of changed() at most.
    const QList<QByteArray> before = addresses();
    QList<QByteArray> renew;
    QList<QByteArray> held;
    {
        std::lock_guard lock(m_lock);
        for (auto it = m_reservations.begin(); it != m_reservations.end();) {
            if (!open.contains(it.key()) || now >= it->expires) {
                qCInfo(lcRelay).noquote() << "reservation with" << base58Encode(it.key()) << "dropped:"
                                          << (now >= it->expires ? "it ran out" : "the relay went away");
                it = m_reservations.erase(it);
                continue;
            }
            if (now >= it->renewAt)
                renew.append(it.key());
            held.append(it.key());
            ++it;
        }
    }
    // The relays were collected under the lock and are asked without it, because reserve() waits
    // on the network and takes the lock itself.
    for (const QByteArray &relay : std::as_const(renew)) {
        QString why;
        auto renewed = reserve(open.value(relay), &why);
        std::lock_guard lock(m_lock);
        if (renewed) {
            m_reservations.insert(relay, *renewed);
        } else {
            // It holds until it ends; asked again half way there.
            qCInfo(lcRelay).noquote() << "renewing the reservation with" << base58Encode(relay) << "failed:" << why;
            auto it = m_reservations.find(relay);
            // With 10 minutes left the next try comes after 5, then after about half of what
            // remains, as long as that is more than renewFloor. It is never put later than the end
            // of the reservation.
            if (it != m_reservations.end())
                it->renewAt = std::min(it->expires, now + std::max<Clock::duration>(m_options.renewFloor,
                                                                                     (it->expires - now) / 2));
        }
    }
    // More reservations while fewer than wanted: the static relays first, dialled if need be.
    QList<PeerInfo> candidates = m_options.staticRelays;
    // Connected peers that offer to relay are used only when no static relay is configured; static
    // relays that fail are not replaced by them.
    if (candidates.isEmpty())
        for (const auto &connection : std::as_const(offering))
            candidates.append({connection->peerId(), {}});
    for (const PeerInfo &candidate : std::as_const(candidates)) {
        {
            std::lock_guard lock(m_lock);
            // Looked at anew for each candidate, as each reservation gained in this loop counts
            // towards desiredRelays.
            if (m_stopping || m_reservations.size() >= m_options.desiredRelays)
                break;
            if (m_reservations.contains(candidate.id) || m_backoff.value(candidate.id).until > now)
                continue;
            // A reservation that lapsed is taken again only after the least interval.
            if (const auto asked = m_lastAsked.constFind(candidate.id);
                asked != m_lastAsked.cend() && now - *asked < m_options.minInterval)
                continue;
        }
        std::shared_ptr<Connection> connection = open.value(candidate.id);
        QString why;
        if (!connection)
            connection = m_swarm.connect(candidate, deadlineIn(m_options.timeout), &why);
        // A failure to connect and a refusal are treated alike: both leave their reason in why and
        // put the candidate into backoff.
        auto reservation = connection ? reserve(connection, &why) : std::nullopt;
        if (!reservation) {
            failed(candidate.id, why);
            continue;
        }
        qCInfo(lcRelay).noquote() << "reservation with" << base58Encode(candidate.id) << "holds";
        std::lock_guard lock(m_lock);
        m_backoff.remove(candidate.id);
        m_reservations.insert(candidate.id, *reservation);
    }
    // Peers are told again only when what we announce through relays changed.
    if (addresses() != before)
        changed();
}

// Asks for a new reservation or a renewal and checks the answer before any of it is announced. The
// result is returned, not stored, so a failed renewal leaves the held reservation as it was. error
// must not be null, and the caller must not hold m_lock.
std::optional<RelayClient::Reservation> RelayClient::reserve(const std::shared_ptr<Connection> &connection,
                                                             QString *error)
{
    if (!connection) {
        *error = u"not connected"_s;
        return std::nullopt;
    }
    const Deadline deadline = deadlineIn(m_options.timeout);
    {
        std::lock_guard lock(m_lock);
        // Entries older than minInterval no longer hold anything back and are removed here, which
        // keeps the table small. The time is noted before the request goes out, so a try that
        // fails counts as well.
        m_lastAsked.removeIf([&](const auto &entry) { return Clock::now() - entry.value() >= m_options.minInterval; });
        m_lastAsked.insert(connection->peerId(), Clock::now());
    }
    StreamReader *reader = nullptr;
    std::unique_ptr<StreamReader> holder;
    const auto stream = openHop(*connection, reader, holder, deadline, error);
    if (!stream)
        return std::nullopt;
    CircuitMessage request;
    request.type = CircuitMessage::Type::Reserve;
    const auto reply = exchange(*stream, *reader, request, CircuitMessage::Protocol::Hop, deadline, error);
    stream->closeWrite();
    // The relay ends its side once its answer is written; a reset that overtakes that end makes
    // a relay take the answer for undelivered and drop the reservation it has just made (or
    // renewed), while we announce it. A relay that does not end its side is reset after a while.
    if (reply) {
        const Deadline ended = std::min(deadline, deadlineIn(HopCloseWait));
        while (stream->readSome(ended)) {
        }
    }
    stream->reset();
    if (!reply)
        return std::nullopt;
    if (reply->type != CircuitMessage::Type::Status) {
        *error = u"the relay answered with another message than a status"_s;
        return std::nullopt;
    }
    if (reply->status != CircuitMessage::Ok) {
        *error = statusText(reply->status);
        return std::nullopt;
    }
    if (!reply->reservation) {
        *error = u"the answer holds no reservation"_s;
        return std::nullopt;
    }
    const QByteArray relay = connection->peerId();
    const CircuitMessage::Reservation &given = *reply->reservation;
    const qint64 unixNow = QDateTime::currentSecsSinceEpoch();
    if (given.expire <= std::uint64_t(unixNow)) {
        *error = u"the reservation has run out already"_s;
        return std::nullopt;
    }
    // When a voucher comes with the answer, it has to open and to name this relay and this node;
    // otherwise the whole reservation is turned down.
    if (!given.voucher.isEmpty()) {
        const auto voucher = ReservationVoucher::open(given.voucher);
        if (!voucher || voucher->relay != relay || voucher->peer != m_swarm.localPeerId()) {
            *error = u"the reservation's voucher does not check"_s;
            return std::nullopt;
        }
    }
    // The end is turned into a span and counted on the steady clock, so a later change of the
    // system time does not move it.
    const auto now = Clock::now();
    // The relay names the end in whole seconds; it is taken as the start of that second.
    const std::uint64_t maxMilliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(MaxLifetime).count();
    const std::chrono::milliseconds lifetime(qint64(std::min<std::uint64_t>(
        given.expire * 1000 - std::uint64_t(QDateTime::currentMSecsSinceEpoch()), maxMilliseconds)));
    Reservation out;
    out.relay = relay;
    out.expires = now + lifetime;
    // With renewBefore at 5 minutes, a reservation of an hour is renewed after 55 minutes and one
    // of 4 minutes after 2, half its life. renewFloor moves a time that would come sooner, so that
    // short reservations do not cause one request right after another.
    out.renewAt = std::max(out.expires - std::min<std::chrono::milliseconds>(m_options.renewBefore, lifetime / 2),
                           now + m_options.renewFloor);
    out.limit = reply->limit.value_or(CircuitMessage::Limit{});
    // Where the relay says it is, as far as that is shown: the address we dialled it at, or one
    // on the host it is connected to us from that answers as the relay when dialled (or did so
    // for an earlier reservation). Never another host, and never through another relay.
    const auto connectedFrom = Multiaddress::tcpEndpoint(connection->remoteAddress());
    const bool dialledIt = connection->direction() == Connection::Direction::Outbound;
    QList<QByteArray> proven;
    {
        std::lock_guard lock(m_lock);
        // What was proven for the reservation still held spares a dial at its renewal. The stored
        // addresses are circuits, so the relay's part is taken out to compare it with the plain
        // ones below.
        for (const QByteArray &address : m_reservations.value(relay).addresses)
            if (const auto circuit = Multiaddress::circuit(address))
                proven.append(circuit->relayAddress);
    }
    QList<QByteArray> relayAddresses;
    int dials = 0;
    for (const QByteArray &address : given.addresses) {
        if (relayAddresses.size() >= MaxAddressesPerRelay)
            break;
        if (!Multiaddress::toText(address) || Multiaddress::circuit(address))
            continue;
        // An address may leave out the peer id, but one that names another peer is skipped.
        const auto named = Multiaddress::peerId(address);
        if (named && *named != relay)
            continue;
        const QByteArray plain = Multiaddress::withoutPeerId(address);
        // Compared without the peer id, so an address given once with it and once without is kept
        // once. An address with no TCP endpoint cannot be matched to the connection's host and is
        // skipped too.
        const auto endpoint = Multiaddress::tcpEndpoint(plain);
        if (relayAddresses.contains(plain) || !endpoint || !connectedFrom
            || !endpoint->host.isEqual(connectedFrom->host))
            continue;
        // The cheap proofs come first. The dial, and the count of dials, is reached only when both
        // of them fail, so known addresses do not use up the eight tries.
        const bool shown = (dialledIt && plain == connection->remoteAddress()) || proven.contains(plain)
                           || (dials++ < MaxAddressesPerRelay && m_swarm.dialDirect({relay, {}}, plain, deadline));
        if (shown)
            relayAddresses.append(plain);
    }
    // An address we dialled has proven itself even if the relay did not list it. For a relay that
    // connected to us there is no such fallback, since the port it came from need not be one it
    // listens on.
    if (relayAddresses.isEmpty() && dialledIt)
        relayAddresses.append(connection->remoteAddress());
    if (relayAddresses.isEmpty()) {
        *error = u"no address of the relay that it answers on"_s;
        return std::nullopt;
    }
    // The relay's id goes back in before the circuit part, giving address, /p2p/ with the relay's
    // id, then /p2p-circuit, because whoever dials it has to know which relay to expect.
    for (const QByteArray &address : std::as_const(relayAddresses))
        out.addresses.append(Multiaddress::circuitThrough(Multiaddress::withPeerId(address, relay)));
    return out;
}

void RelayClient::accept(const std::shared_ptr<Connection> &relay, const std::shared_ptr<YamuxStream> &stream,
                         QByteArray buffered)
{
    // Held from the check to the end of spawn(), so once stop() has set m_stopping no further
    // handshake thread is counted or started.
    std::lock_guard lock(m_lock);
    if (m_stopping) {
        stream->reset();
        return;
    }
    // When every place is taken, the oldest handshake gives way: ones that went silent cannot
    // keep the next peers out.
    if (!m_pendingConnects.isEmpty() && m_pendingConnects.size() >= m_options.maxPendingConnects)
        m_pendingConnects.takeFirst().stream->reset();
    // With a limit of 2 and two handshakes waiting, the oldest has just left the list and this one
    // makes it two again. A limit of zero still lets one in, as an empty list has nothing to give
    // way.
    const std::uint64_t id = ++m_nextConnect;
    m_pendingConnects.append({id, stream});
    spawn([this, id, relay, stream, buffered = std::move(buffered)]() mutable {
        serveConnect(relay, stream, std::move(buffered));
        std::lock_guard lock(m_lock);
        // Found by id, because a handshake that gave way is no longer in the list; its thread then
        // removes nothing.
        m_pendingConnects.removeIf([id](const PendingConnect &pending) { return pending.id == id; });
    });
}

// Answers a relay that brings us a peer: read CONNECT, check that we hold a reservation there,
// answer Ok, then run the handshake with the peer over the same stream. Each way out either hands
// the connection to the swarm or ends the stream.
void RelayClient::serveConnect(const std::shared_ptr<Connection> &relay, const std::shared_ptr<YamuxStream> &stream,
                               QByteArray buffered)
{
    const Deadline deadline = deadlineIn(m_options.timeout);
    StreamReader reader(*stream, std::move(buffered));
    // A relay sends CONNECT as it opens the stream.
    const auto message =
        reader.readMessage(CircuitMessage::MaxSize, std::min(deadline, deadlineIn(StopMessageTimeout)));
    const auto connect = message ? CircuitMessage::decode(*message, CircuitMessage::Protocol::Stop) : std::nullopt;
    const auto answer = [&](CircuitMessage::Status status) {
        const CircuitMessage reply = CircuitMessage::statusMessage(status);
        return stream->write(LengthPrefix::encode(reply.encode(CircuitMessage::Protocol::Stop)), deadline);
    };
    if (!connect || connect->type != CircuitMessage::Type::Connect || connect->peerId.isEmpty()
        || connect->peerId.size() > MaxPeerIdSize) {
        // A message that does not decode is malformed; one that decodes but is no CONNECT, or
        // whose peer id is empty or over the size limit, is unexpected.
        answer(connect ? CircuitMessage::UnexpectedMessage : CircuitMessage::MalformedMessage);
        stream->closeWrite(); // a reset now could overtake the answer
        return;
    }
    bool reserved = false;
    {
        std::lock_guard lock(m_lock);
        // Asked after the message was read, so a reservation dropped in the meantime no longer
        // counts. m_enabled is checked as well, because after a switch-off the reservations stay
        // in the table until the next turn of run().
        reserved = m_enabled && m_reservations.contains(relay->peerId());
    }
    if (!reserved) {
        // Only a relay we asked may bring us peers.
        qCInfo(lcRelay).noquote() << "refused a relayed connection from" << base58Encode(relay->peerId())
                                  << ": no reservation with it";
        answer(CircuitMessage::PermissionDenied);
        stream->closeWrite();
        return;
    }
    if (!answer(CircuitMessage::Ok)) {
        stream->reset();
        return;
    }
    const CircuitMessage::Limit limit = connect->limit.value_or(CircuitMessage::Limit{});
    // One counter is shared by the limited stream and the connection built on it.
    auto counter = std::make_shared<TrafficCounter>();
    // The peer's first handshake bytes may have been read together with CONNECT. They are handed
    // on here; left in the reader they would be lost and the handshake would fail.
    auto limited = std::make_shared<LimitedStream>(stream, std::chrono::seconds(limit.durationSeconds), limit.dataBytes,
                                                   counter, reader.takeBuffered());
    // The peer's own address is not known here, so the connection is recorded under the circuit
    // through the relay that brought it.
    const QByteArray remote =
        Multiaddress::circuitThrough(Multiaddress::withPeerId(relay->remoteAddress(), relay->peerId()));
    auto connection = Connection::upgradeRelayed(limited, remote, [limited] { limited->close(); }, m_swarm.identity(),
                                                 Connection::Direction::Inbound, {}, counter, m_swarm.options().limits,
                                                 &m_swarm.resources(), deadline);
    // CONNECT holds only what the relay says about the caller. The id from the handshake has to
    // match it, or the connection is ended before the swarm gets it.
    if (!connection || connection->peerId() != connect->peerId) {
        if (connection)
            connection->close();
        limited->close();
        return;
    }
    if (!m_swarm.adopt(connection))
        connection->close();
}

// Opens a connection to the peer through the relay named in the address. It returns null on
// failure; on success the caller takes the connection over, as it is not adopted by the swarm
// here, unlike in serveConnect().
std::shared_ptr<Connection> RelayClient::dial(const PeerInfo &peer, const QByteArray &address, Deadline deadline)
{
    const auto circuit = Multiaddress::circuit(address);
    // Refused are an address that is no circuit, a peer that would be its own relay, and a circuit
    // that names another target. A circuit without a target is fine: the peer's id then comes from
    // the caller.
    if (!circuit || circuit->relayId == peer.id || (!circuit->targetId.isEmpty() && circuit->targetId != peer.id))
        return nullptr;
    deadline = std::min(deadline, deadlineIn(m_options.timeout));
    const PeerInfo relay{circuit->relayId, {circuit->relayAddress}};
    const auto relayConnection = m_swarm.connect(relay, deadline);
    // The relay itself has to be reached directly, so circuits are never stacked on one another.
    if (!relayConnection || relayConnection->isRelayed())
        return nullptr;
    StreamReader *reader = nullptr;
    std::unique_ptr<StreamReader> holder;
    QString why;
    const auto stream = openHop(*relayConnection, reader, holder, deadline, &why);
    std::optional<CircuitMessage> reply;
    if (stream) {
        CircuitMessage request;
        request.type = CircuitMessage::Type::Connect;
        request.hasPeer = true;
        request.peerId = peer.id;
        reply = exchange(*stream, *reader, request, CircuitMessage::Protocol::Hop, deadline, &why);
        if (reply && reply->type != CircuitMessage::Type::Status)
            why = u"the relay answered with another message than a status"_s;
        else if (reply && reply->status != CircuitMessage::Ok)
            why = statusText(reply->status);
    }
    // One way out for each failure: no stream, no answer, another type of message, or a refusal.
    // The step that failed has left its text in why.
    if (!reply || reply->type != CircuitMessage::Type::Status || reply->status != CircuitMessage::Ok) {
        qCInfo(lcRelay).noquote() << "relay" << base58Encode(circuit->relayId) << "did not connect us to"
                                  << base58Encode(peer.id) << ":" << why;
        if (stream)
            stream->reset();
        return nullptr;
    }
    const CircuitMessage::Limit limit = reply->limit.value_or(CircuitMessage::Limit{});
    auto counter = std::make_shared<TrafficCounter>();
    // As on the accepting side, bytes that came right behind the relay's answer belong to the
    // peer's handshake and move into the new stream.
    auto limited = std::make_shared<LimitedStream>(stream, std::chrono::seconds(limit.durationSeconds), limit.dataBytes,
                                                   counter, reader->takeBuffered());
    // The expected peer id is passed to the handshake here, while serveConnect() passes none and
    // compares afterwards.
    auto connection = Connection::upgradeRelayed(limited, Multiaddress::withoutPeerId(address),
                                                 [limited] { limited->close(); }, m_swarm.identity(),
                                                 Connection::Direction::Outbound, peer.id, counter,
                                                 m_swarm.options().limits, &m_swarm.resources(), deadline);
    // Without a connection there is nothing that would run the close callback, so the stream is
    // closed here.
    if (!connection)
        limited->close();
    return connection;
}

} // namespace IpfsNode::P2p
