/*
 * Joins bitswap, the DHT and the provider to one repository and keeps them busy from a single
 * worker thread. The worker bootstraps, announces everything once, then sleeps until the earliest
 * of several timers, a peer joining the routing table, or a stop. Fetches, name lookups and
 * publishing run in the caller's thread, and share the flags and the two sets of names and pins
 * with the worker under one mutex. That mutex is released before DHT calls, which can last until
 * their timeout.
 */
#include "nodenetwork.h"

#include "dagfetcher.h"

#include <naming/contentpath.h>
#include <dht/ipnsvalidator.h>
#include <keys/ed25519key.h>
#include <keys/keystore.h>
#include <repo/pinstore.h>
#include <unixfs/unixfsreader.h>
#include <formats/multiaddress.h>

#include <QJsonArray>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

static Q_LOGGING_CATEGORY(lcNodeNetwork, "IpfsNodeNetwork", QtInfoMsg)

namespace {

// "/ip4/<host>/tcp/<port>/p2p/<id>" and the like as a peer: its id and the address before "/p2p".
std::optional<P2p::PeerInfo> peerFromMultiaddr(const QString &text)
{
    const auto binary = P2p::Multiaddress::fromText(text);
    if (!binary)
        return std::nullopt;
    const auto id = P2p::Multiaddress::peerId(*binary);
    if (!id)
        return std::nullopt;
    P2p::PeerInfo peer{*id, {}};
    const QByteArray address = P2p::Multiaddress::withoutPeerId(*binary);
    // An address that is nothing but "/p2p/<id>" still gives a peer, with an empty address list.
    if (!address.isEmpty())
        peer.addresses.append(address);
    return peer;
}

} // namespace

NodeNetwork::Options NodeNetwork::optionsFromConfig(const QJsonObject &config)
{
    Options options;
    for (const QJsonValue &entry : config[u"Bootstrap"_s].toArray()) {
        const auto peer = peerFromMultiaddr(entry.toString());
        if (!peer) {
            qCWarning(lcNodeNetwork).noquote() << "skipped the bootstrap address" << entry.toString();
            continue;
        }
        // One peer with several addresses is one entry.
        auto same = std::find_if(options.bootstrapPeers.begin(), options.bootstrapPeers.end(),
                                 [&](const P2p::PeerInfo &known) { return known.id == peer->id; });
        if (same != options.bootstrapPeers.end())
            same->addresses.append(peer->addresses);
        else
            options.bootstrapPeers.append(*peer);
    }
    // Any other value, or none, leaves the default server mode.
    if (config[u"Routing"_s][u"Type"_s].toString() == u"dhtclient"_s)
        options.mode = Dht::Engine::Mode::Client;
    // "Reprovider.Interval" and "Ipns.RepublishPeriod" as the node writes them ("12h", or empty
    // for the default); "0" does it only once.
    auto interval = [&config](const QString &section, const QString &key, std::chrono::milliseconds &into) {
        const QString text = config[section][key].toString();
        const auto parsed = parseDuration(text.toUtf8());
        // Three cases: "12h" gives 43,200,000 ms; zero or less becomes a hundred years, so the
        // timer does not come round again; text that does not parse keeps the default and is
        // logged. A hundred years is about 3.15e18 ns, which still fits a signed 64-bit count with
        // room to add the current time.
        if (parsed && *parsed > std::chrono::nanoseconds::zero())
            into = std::chrono::duration_cast<std::chrono::milliseconds>(*parsed);
        else if (parsed)
            into = std::chrono::hours(24 * 365 * 100);
        else if (!text.isEmpty())
            qCWarning(lcNodeNetwork).noquote() << "ignored" << section + u'.' + key << text;
    };
    interval(u"Reprovider"_s, u"Interval"_s, options.reprovideInterval);
    const QString strategy = config[u"Reprovider"_s][u"Strategy"_s].toString();
    if (const auto known = Provider::strategyFromText(strategy))
        options.provideStrategy = *known;
    else
        qCWarning(lcNodeNetwork).noquote() << "unknown Reprovider.Strategy" << strategy << "- providing all blocks";
    interval(u"Ipns"_s, u"RepublishPeriod"_s, options.republishInterval);
    return options;
}

// The parameters are moved from, so the later initialisers read the members instead. This relies
// on `m_repo` and `m_options` being declared before the engines and the provider.
NodeNetwork::NodeNetwork(P2p::MessageNetwork &network, Repo repo, Options options)
    : m_network(network), m_repo(std::move(repo)), m_options(std::move(options)), m_bitswap(network, m_repo.blocks()),
      m_dht(network, Dht::Engine::Options{.mode = m_options.mode}),
      m_provider(m_repo, m_dht, m_options.provideStrategy, m_options.provideTimeout, m_options.reprovideInterval,
                 m_options.provideRetryAfter)
{
    // Only sets a flag and wakes the worker, which does the retrying itself. The flag also keeps a
    // join that happens while the worker is busy from being lost.
    m_dht.routingTable().setJoined([this] {
        {
            std::lock_guard lock(m_mutex);
            m_joined = true;
        }
        m_wake.notify_all();
    });
}

NodeNetwork::~NodeNetwork()
{
    // The callback captures this object, so it is cleared before anything is torn down. The stop
    // must come before the join, or the join would wait for a loop that does not end.
    m_dht.routingTable().setJoined(nullptr);
    stop();
    if (m_worker.joinable())
        m_worker.join();
}

void NodeNetwork::stop()
{
    {
        // Set under the mutex, so the worker cannot check the flag, miss the change and then sleep
        // through the notification. It is set before the cancelling below, so a worker whose
        // lookup was cut short finds it at its next wait.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_dht.cancel();
    m_bitswap.stop();
    m_wake.notify_all();
}

void NodeNetwork::start()
{
    std::lock_guard lock(m_mutex);
    // A second call does nothing. The thread stays joinable after its loop has ended, so a stopped
    // node cannot be started again.
    if (!m_worker.joinable())
        m_worker = std::thread([this] { work(); });
}

bool NodeNetwork::bootstrapped() const
{
    std::lock_guard lock(m_mutex);
    return m_bootstrapped;
}

Vorlet::Result<> NodeNetwork::fetchDag(const Cid &cid, Clock::duration timeout)
{
    // The fetcher remembers the providers of one root, so each call needs its own.
    DagFetcher fetcher(m_repo.blocks(), m_bitswap, &m_dht);
    return fetcher.fetch(cid, Clock::now() + timeout);
}

Vorlet::Result<> NodeNetwork::fetchBlock(const Cid &cid, Clock::duration timeout)
{
    DagFetcher fetcher(m_repo.blocks(), m_bitswap, &m_dht);
    return fetcher.fetchBlock(cid, Clock::now() + timeout);
}

void NodeNetwork::provide(const Cid &root, bool pinned)
{
    // Noted before announcing, so the next pin check does not announce it again. A root that is
    // not pinned is not noted, and is announced anew if a pin appears for it later.
    if (pinned) {
        std::lock_guard lock(m_mutex);
        m_provided.insert(root.bytes());
    }
    m_provider.announce(root, pinned);
}

Vorlet::Result<IpnsRecord> NodeNetwork::resolveRecord(const QByteArray &peerIdBytes, Clock::duration timeout)
{
    const QByteArray key = Dht::IpnsValidator::keyFor(peerIdBytes);
    const auto value = m_dht.getValue(key, Clock::now() + timeout);
    if (!value)
        return fail(ErrorCode::NotFound, u"could not resolve name"_s, value.error().message);
    return Dht::IpnsValidator::validate(key, *value);
}

NameSystem::RemoteRecords NodeNetwork::recordSource(Clock::duration timeout)
{
    // The returned function holds a plain pointer to this object and must not be called after its
    // destruction.
    return [this, timeout](const QByteArray &peerIdBytes) { return resolveRecord(peerIdBytes, timeout); };
}

Vorlet::Result<Cid> NodeNetwork::resolvePath(const QByteArray &text, Clock::duration timeout)
{
    // Fixed before the names are resolved, so time spent there comes off the fetch: with a timeout
    // of 120 s and 30 s spent on names, 90 s remain.
    const auto deadline = Clock::now() + timeout;
    auto parsed = resolveNamePath(m_repo, text, recordSource(timeout));
    if (!parsed)
        return fail(parsed.error());
    const UnixFsReader reader(m_repo.blocks());
    // The local walk comes first, so a path whose blocks are all here needs no fetch. Any failure
    // leads to fetching the whole DAG of the root, not only the blocks along the path.
    if (auto cid = reader.walk(parsed->root, parsed->segments))
        return cid;
    // A path below content this node lacks: the DAG it starts from is fetched, then walked.
    DagFetcher fetcher(m_repo.blocks(), m_bitswap, &m_dht);
    if (auto fetched = fetcher.fetch(parsed->root, deadline); !fetched)
        return fail(fetched.error());
    return reader.walk(parsed->root, parsed->segments);
}

Vorlet::Result<> NodeNetwork::publishRecord(const QByteArray &peerIdBytes, const IpnsRecord &record,
                                            Clock::duration timeout)
{
    // The put runs without the mutex, since it can take the whole timeout and both stop() and the
    // join callback need the lock.
    auto put = m_dht.putValue(Dht::IpnsValidator::keyFor(peerIdBytes), record.encode(), Clock::now() + timeout);
    std::lock_guard lock(m_mutex);
    if (put)
        m_unpublished.remove(peerIdBytes);
    else if (m_unpublished.size() < 4096)
        m_unpublished.insert(peerIdBytes);
    return put;
}

void NodeNetwork::queueNewPins()
{
    // Pins made by the command line while the daemon runs (an add, say) show up here.
    const auto pins = PinStore(m_repo).list();
    if (!pins)
        return;
    QList<Cid> found;
    {
        // The new pins are marked under the lock but announced after it is released.
        std::lock_guard lock(m_mutex);
        for (const Cid &cid : *pins) {
            if (!m_provided.contains(cid.bytes())) {
                m_provided.insert(cid.bytes());
                found.append(cid);
            }
        }
    }
    for (const Cid &cid : std::as_const(found))
        m_provider.announce(cid, true);
}

void NodeNetwork::republishNames()
{
    QList<QByteArray> ids;
    if (auto self = m_repo.identity())
        ids.append(self->peerIdBytes());
    const KeyStore keys(m_repo.filePath(u"keystore"_s));
    for (const QString &name : keys.names()) {
        // A key that cannot be read is left out; the other names are still republished.
        if (auto key = keys.get(name))
            ids.append(key->peerIdBytes());
    }
    republish(ids);
}

void NodeNetwork::republish(const QList<QByteArray> &ids)
{
    const NameSystem names(m_repo);
    for (const QByteArray &id : std::as_const(ids)) {
        const auto record = names.record(id); // none yet, or expired: nothing to put
        if (!record) {
            std::lock_guard lock(m_mutex);
            // With no record to put, a retry could not succeed, so the name leaves the set instead
            // of coming back at every join.
            m_unpublished.remove(id);
            continue;
        }
        if (auto put = publishRecord(id, *record, m_options.provideTimeout); !put)
            qCDebug(lcNodeNetwork).noquote() << "republishing a name failed:" << put.error().message;
    }
}

void NodeNetwork::refreshTable()
{
    // The configured peers come first, and a connected one with the same id is not added twice.
    // The connected servers let a refresh work even when no bootstrap peer answers.
    QList<P2p::PeerInfo> seeds = m_options.bootstrapPeers;
    for (const P2p::PeerInfo &peer : m_network.connectedPeersSpeaking({QByteArray(Dht::Protocol)}))
        if (std::none_of(seeds.cbegin(), seeds.cend(), [&](const P2p::PeerInfo &seed) { return seed.id == peer.id; }))
            seeds.append(peer);
    m_dht.bootstrap(seeds, Clock::now() + m_options.bootstrapTimeout);
}

void NodeNetwork::work()
{
    // Runs before the provider starts, because announcements need peers in the table. It may take
    // the whole bootstrap timeout.
    const int peers = m_dht.bootstrap(m_options.bootstrapPeers, Clock::now() + m_options.bootstrapTimeout);
    qCDebug(lcNodeNetwork) << "bootstrapped with" << peers << "peers in the routing table";
    {
        // The pins are marked as provided because the announceAll() below covers them; otherwise
        // the first pin check would announce each of them a second time.
        std::lock_guard lock(m_mutex);
        m_bootstrapped = true;
        // The first round covers the pins there are now.
        if (const auto pins = PinStore(m_repo).list())
            for (const Cid &cid : *pins)
                m_provided.insert(cid.bytes());
    }
    m_provider.start();
    m_provider.announceAll();
    auto nextReprovide = Clock::now() + m_options.reprovideInterval;
    auto nextPinCheck = Clock::now() + m_options.pinCheckInterval;
    auto nextRepublish = Clock::now() + m_options.republishInterval;
    auto nextRefresh = Clock::now() + m_options.refreshInterval;
    auto nextLowCheck = Clock::now() + m_options.lowCheckInterval;
    // When what failed is tried again, once peers entered the table; not sooner than the gap
    // after the last time.
    std::optional<Clock::time_point> retryAt;
    Clock::time_point lastRetry{};
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // An unset retry counts as the furthest time, so it does not shorten the wait. The
            // condition is checked before sleeping, so a join or stop from the last round is acted
            // on at once.
            m_wake.wait_until(lock,
                              std::min({nextReprovide, nextPinCheck, nextRepublish, nextRefresh, nextLowCheck,
                                        retryAt.value_or(Clock::time_point::max())}),
                              [this] { return m_stopping || m_joined; });
            if (m_stopping)
                return;
            // The exchange comes first so that the flag is cleared even when a retry is already
            // set; left true, it would make the wait return at once, over and over. A set time is
            // not moved by further joins. With the last retry at 100 s and a gap of 5 s, a join at
            // 102 s means a retry at 105 s, and one at 110 s an immediate retry.
            if (std::exchange(m_joined, false) && !retryAt)
                retryAt = std::max(Clock::now(), lastRetry + m_options.joinedRetryGap);
        }
        const auto now = Clock::now();
        if (retryAt && now >= *retryAt) {
            retryAt.reset();
            lastRetry = now;
            m_provider.retryNow();
            QList<QByteArray> names;
            {
                std::lock_guard lock(m_mutex);
                // Copied, because republish() takes the mutex itself and changes the set as it
                // goes.
                names = m_unpublished.values();
            }
            republish(names);
        }
        if (now >= nextPinCheck) {
            queueNewPins();
            nextPinCheck = now + m_options.pinCheckInterval;
        }
        if (now >= nextRefresh) {
            refreshTable();
            // Counted from the end of the refresh, which may have lasted up to a minute. Counted
            // from `now`, the low check with its one-minute interval could be due again
            // immediately. A full refresh also puts that check off.
            nextRefresh = Clock::now() + m_options.refreshInterval;
            nextLowCheck = Clock::now() + m_options.lowCheckInterval;
        } else if (now >= nextLowCheck) {
            // The next check is set whether or not the table was low, so a table that stays low is
            // refreshed once per interval and not in a tight loop.
            if (m_dht.routingTable().size() < m_options.lowPeers)
                refreshTable();
            nextLowCheck = Clock::now() + m_options.lowCheckInterval;
        }
        if (now >= nextRepublish) {
            republishNames();
            // Names are put one after another, each within its own timeout, so a round can be
            // long; the interval starts after it.
            nextRepublish = Clock::now() + m_options.republishInterval;
        }
        if (now >= nextReprovide) {
            m_dht.providerStore().expire();
            // Everything is announced again because DHT servers drop provider records after a
            // while.
            m_provider.announceAll();
            nextReprovide = now + m_options.reprovideInterval;
        }
    }
}

} // namespace IpfsNode
