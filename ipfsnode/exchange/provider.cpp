/*
 * Hands DHT announcements to a fixed set of worker threads and remembers how they ended. announce,
 * announceNow and announceAll queue an item or set a flag under m_mutex; a worker in work() picks
 * one job, runs it unlocked and books the result under the lock again. New items go first, then
 * those of a round, then due retries, then a new round, which refills m_again from everything().
 * Success goes to m_log, failure to m_retries and m_retryOrder, which must change together.
 * saveLog takes m_saving before m_mutex, so it must be called with m_mutex free.
 */
#include "provider.h"

#include <unixfs/dagpbnode.h>
#include <repo/pinstore.h>

#include <QLoggingCategory>

#include <vector>

using namespace Qt::StringLiterals;

namespace IpfsNode {

static Q_LOGGING_CATEGORY(lcProvider, "IpfsNodeProvider", QtInfoMsg)

std::optional<Provider::Strategy> Provider::strategyFromText(const QString &text)
{
    if (text.isEmpty() || text == u"all"_s)
        return Strategy::All;
    if (text == u"pinned"_s)
        return Strategy::Pinned;
    if (text == u"roots"_s)
        return Strategy::Roots;
    return std::nullopt;
}

Provider::Provider(Repo repo, Dht::Engine &dht, Strategy strategy, std::chrono::milliseconds timeout,
                   std::chrono::milliseconds interval, std::chrono::milliseconds retryAfter)
    : m_repo(std::move(repo)), m_dht(dht), m_strategy(strategy), m_timeout(timeout), m_interval(interval),
      m_retryAfter(retryAfter),
      m_log(m_repo.filePath(u"provided"_s))
{
    m_log.load();
}

Provider::~Provider()
{
    {
        // Set under the lock, so that a worker between its check and its wait cannot miss the
        // wake-up. Workers finish the job in hand and leave what is still queued; the save after
        // the joins then includes their last announcements.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
    saveLog();
}

void Provider::start()
{
    std::lock_guard lock(m_mutex);
    m_started = true;
    while (m_workers.size() < Parallel)
        m_workers.emplace_back([this] { work(); });
}

void Provider::announce(const Cid &root, bool pinned)
{
    if (!pinned && m_strategy != Strategy::All)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_new.push_back({root, m_strategy != Strategy::Roots, false});
    }
    m_wake.notify_all();
}

void Provider::announceNow(const Cid &cid, bool withDag)
{
    {
        std::lock_guard lock(m_mutex);
        m_new.push_back({cid, withDag, true});
    }
    m_wake.notify_all();
}

void Provider::announceAll()
{
    {
        // Calls made before a round starts merge into one; a call made during a round stays set
        // and brings another after it.
        std::lock_guard lock(m_mutex);
        m_roundWanted = true;
    }
    m_wake.notify_all();
}

void Provider::forget(const QList<Cid> &removed)
{
    {
        std::lock_guard lock(m_mutex);
        m_log.forget(removed);
        // A removed block may lie below any of these, and a DAG added again must then be walked
        // anew, so the whole set goes.
        m_queuedDags.clear();
    }
    saveLog();
}

QList<Cid> Provider::dagBlocks(const Cid &root, bool queuedBefore, bool *whole) const
{
    // Depth first from the root, each block once; blocks this node lacks (a DAG it holds only in
    // part) are passed over with what is below them.
    const auto queued = [&](const Cid &cid) {
        // Locked for each look-up, so that other workers go on during a long walk. A caller that
        // sets `queuedBefore` must therefore not hold m_mutex.
        std::lock_guard lock(m_mutex);
        return m_queuedDags.contains(cid.multihash);
    };
    QList<Cid> out;
    QSet<QByteArray> seen{root.multihash};
    QList<Cid> stack{root};
    while (!stack.isEmpty()) {
        const Cid cid = stack.takeLast();
        if (queuedBefore && queued(cid)) {
            if (out.isEmpty())
                out.append(cid);
            continue;
        }
        if (!m_repo.blocks().has(cid)) {
            if (whole)
                *whole = false;
            continue;
        }
        // Blocks held in their identifiers are nobody's to provide (the root stays first).
        if (out.isEmpty() || !BlockStore::isInline(cid))
            out.append(cid);
        if (cid.codec != Codec::DagPb)
            continue;
        const auto block = m_repo.blocks().get(cid);
        const auto node = block ? DagPbNode::decode(*block) : std::nullopt;
        if (!node)
            continue;
        // Pushed last to first, so that the first link is popped first: a root with links a and b,
        // where a links to c, gives root, a, c, b. Marking a child as seen when it is pushed keeps
        // a block linked twice from being stacked twice.
        for (qsizetype i = node->links.size() - 1; i >= 0; --i) {
            const auto child = Cid::fromBytes(node->links[i].hash);
            if (child && !seen.contains(child->multihash)) {
                seen.insert(child->multihash);
                stack.append(*child);
            }
        }
    }
    return out;
}

QList<Cid> Provider::everything() const
{
    if (m_strategy == Strategy::All)
        return m_repo.blocks().all();
    const auto pins = PinStore(m_repo).list();
    if (!pins)
        return {};
    if (m_strategy == Strategy::Roots)
        return *pins;
    QList<Cid> out;
    QSet<QByteArray> seen;
    for (const Cid &pin : *pins) {
        // Pinned DAGs can share blocks, and a walk knows only its own, so duplicates across pins
        // are dropped here.
        for (const Cid &cid : dagBlocks(pin)) {
            if (!seen.contains(cid.multihash)) {
                seen.insert(cid.multihash);
                out.append(cid);
            }
        }
    }
    return out;
}

void Provider::work()
{
    for (;;) {
        Item item;
        bool doRound = false;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                if (m_stopping)
                    return;
                if (m_started && (!m_new.empty() || !m_again.empty())) {
                    auto &queue = m_new.empty() ? m_again : m_new;
                    item = queue.front();
                    queue.pop_front();
                    break;
                }
                std::optional<Clock::time_point> nextRetry;
                if (m_started) {
                    if (auto retry = takeDueRetry(Clock::now(), &nextRetry)) {
                        item = std::move(*retry);
                        break;
                    }
                }
                const bool roundDue = m_nextRound && Clock::now() >= *m_nextRound;
                if (m_started && !m_roundRunning && (m_roundWanted || roundDue)) {
                    doRound = true;
                    m_roundRunning = true;
                    m_roundWanted = false;
                    m_nextRound.reset();
                    break;
                }
                if (m_busy == 0 && m_log.dirty()) {
                    // Everything asked for is done: what was announced goes to disk now.
                    lock.unlock();
                    saveLog();
                    lock.lock();
                    continue;
                }
                std::optional<Clock::time_point> until = nextRetry;
                if (m_nextRound && !m_roundRunning)
                    until = until ? std::min(*until, *m_nextRound) : *m_nextRound;
                if (until)
                    m_wake.wait_until(lock, *until);
                else
                    m_wake.wait(lock);
            }
            // Still under the lock that took the job, so m_busy cannot read zero between taking a
            // job and doing it.
            ++m_busy;
        }
        if (doRound) {
            round();
        } else {
            if (item.withDag) {
                // The blocks below a new root come next, ahead of the rest.
                bool whole = true;
                const QList<Cid> dag = dagBlocks(item.cid, !item.force, &whole);
                const QList<Cid> below = dag.mid(1);
                {
                    std::lock_guard lock(m_mutex);
                    // A DAG held in part is walked again, for what comes of the rest.
                    if (whole)
                        for (const Cid &cid : dag)
                            m_queuedDags.insert(cid.multihash);
                    // Pushed in reverse to keep the order of the walk: b, c, d go in as d, c, b
                    // and stand in front as b, c, d. They carry no withDag, as the walk has
                    // already found what is below them.
                    for (auto it = below.rbegin(); it != below.rend(); ++it)
                        m_new.push_front({*it, false, item.force});
                }
                m_wake.notify_all();
            }
            bool due = true;
            if (!item.force) {
                std::lock_guard lock(m_mutex);
                // A block can be queued more than once, through several roots or a round; after
                // the first success the others fall out here.
                due = !m_log.fresh(item.cid.multihash, ProvideLog::Clock::now(), m_interval);
            }
            if (due) {
                if (auto provided = m_dht.provide(item.cid, Clock::now() + m_timeout); !provided) {
                    qCDebug(lcProvider).noquote() << "announcing" << item.cid.toString() << "failed:" << provided.error().message;
                    failed(item);
                } else {
                    std::lock_guard lock(m_mutex);
                    dropRetry(item.cid.multihash);
                    m_log.record(item.cid.multihash, ProvideLog::Clock::now());
                    ++m_unsaved;
                }
            } else {
                std::lock_guard lock(m_mutex);
                dropRetry(item.cid.multihash); // announced meanwhile
            }
        }
        bool save = false;
        {
            std::lock_guard lock(m_mutex);
            --m_busy;
            // Both must hold: 1000 announcements within 5 seconds wait for the 30 seconds to pass,
            // and 200 within a minute are too few.
            save = m_unsaved >= SaveEvery && Clock::now() - m_lastSave >= SaveInterval;
            if (m_busy == 0)
                m_wake.notify_all();
        }
        if (save)
            saveLog();
    }
}

// m_retryOrder is sorted by time, so its first entry decides: if due, it is handed out; if still
// ahead, its time goes to `next`.
std::optional<Provider::Item> Provider::takeDueRetry(Clock::time_point now, std::optional<Clock::time_point> *next)
{
    while (!m_retryOrder.empty()) {
        const auto first = m_retryOrder.begin();
        if (first->first > now) {
            *next = *next ? std::min(**next, first->first) : first->first;
            return std::nullopt;
        }
        const auto it = m_retries.find(first->second);
        m_retryOrder.erase(first);
        if (it == m_retries.end())
            continue;
        // The entry stays in m_retries to keep its last wait, and the largest time marks it as
        // having no pair in m_retryOrder.
        it->due = Clock::time_point::max(); // until it fails again, or is done
        return it->item;
    }
    return std::nullopt;
}

void Provider::dropRetry(const QByteArray &multihash)
{
    const auto it = m_retries.find(multihash);
    if (it == m_retries.end())
        return;
    if (it->due != Clock::time_point::max())
        m_retryOrder.erase({it->due, multihash});
    m_retries.erase(it);
}

void Provider::failed(const Item &item)
{
    std::lock_guard lock(m_mutex);
    auto it = m_retries.find(item.cid.multihash);
    // The retry is for this block alone, as the blocks below it were queued before it was
    // announced.
    if (it == m_retries.end())
        it = m_retries.insert(item.cid.multihash, {Item{item.cid, false, item.force}, Clock::time_point::max(), {}});
    // A round can announce a block whose retry still waits; the old pair goes first, or the block
    // would stand in the order twice.
    if (it->due != Clock::time_point::max())
        m_retryOrder.erase({it->due, item.cid.multihash});
    // With a first wait of one minute the waits run 1, 2, 4, 8, 16, 32 and then 60 minutes, the
    // cap.
    it->wait = it->wait.count() == 0 ? m_retryAfter
                                     : std::min<std::chrono::milliseconds>(it->wait * 2, MaxRetryAfter);
    it->due = Clock::now() + it->wait;
    m_retryOrder.insert({it->due, item.cid.multihash});
    // Only a retry due before every other changes how long the idle workers wait.
    if (m_retryOrder.begin()->second == item.cid.multihash)
        m_wake.notify_all();
}

void Provider::retryNow()
{
    {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        // Every waiting retry falls due now; the order of when they fall due stays whole.
        decltype(m_retryOrder) order;
        // The times are part of the set's keys and cannot change in place, so a new set is built.
        // The waits are not reset: a further failure still doubles them.
        for (auto it = m_retries.begin(); it != m_retries.end(); ++it)
            if (it->due != Clock::time_point::max()) {
                it->due = std::min(it->due, now);
                order.insert({it->due, it.key()});
            }
        m_retryOrder = std::move(order);
    }
    m_wake.notify_all();
}

void Provider::round()
{
    const QList<Cid> all = everything();
    const auto now = ProvideLog::Clock::now();
    const auto holds = std::min<ProvideLog::Clock::duration>(m_interval, Dht::ProviderStore::Validity);
    std::optional<ProvideLog::Clock::time_point> firstDue;
    qsizetype due = 0;
    QSet<QByteArray> covered;
    covered.reserve(all.size());
    for (const Cid &cid : all)
        covered.insert(cid.multihash);
    {
        std::lock_guard lock(m_mutex);
        // What the node no longer holds, or no longer provides, is not remembered.
        m_log.keepOnly(covered);
        for (const Cid &cid : all) {
            if (m_log.fresh(cid.multihash, now, m_interval)) {
                const auto when = *m_log.announced(cid.multihash) + holds;
                if (!firstDue || when < *firstDue)
                    firstDue = when;
                continue;
            }
            m_again.push_back({cid, false, false});
            ++due;
        }
        // The fresh ones are looked at again when the first of them falls due, but not more
        // often than a few times an interval.
        if (firstDue) {
            // With `holds` at 16 hours the next round comes no sooner than an hour from now. The
            // gap is measured on the log's clock and added to the engine's as a duration, which
            // needs no common epoch.
            const auto wait = std::max<ProvideLog::Clock::duration>(*firstDue - now, holds / 16);
            m_nextRound = Clock::now() + std::chrono::duration_cast<Clock::duration>(wait);
        }
        m_roundRunning = false;
    }
    qCDebug(lcProvider) << "announcing" << due << "of" << all.size() << "blocks again";
    m_wake.notify_all();
}

void Provider::saveLog()
{
    // Held through the write, so that two saves cannot overlap and leave the older snapshot on
    // disk.
    std::lock_guard saving(m_saving);
    ProvideLog snapshot(QString{});
    {
        std::lock_guard lock(m_mutex);
        if (!m_log.dirty())
            return;
        // The copy is written after m_mutex is released. The mark is cleared now and not after the
        // write, so that a record made meanwhile sets it again.
        snapshot = m_log;
        m_log.setDirty(false);
        m_unsaved = 0;
        m_lastSave = Clock::now();
    }
    if (auto saved = snapshot.save(); !saved) {
        // Tried again with the next announcement; until then a restart announces these again.
        qCWarning(lcProvider).noquote() << "could not keep what was announced:" << saved.error().message;
    }
}

} // namespace IpfsNode
