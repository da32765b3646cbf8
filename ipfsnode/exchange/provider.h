#pragma once

#include "providelog.h"

#include <formats/cid.h>
#include <dht/dhtengine.h>
#include <repo/multihashset.h>
#include <repo/repo.h>

#include <QHash>
#include <QSet>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace IpfsNode {

// What the node announces in the DHT as their provider, and when. "Reprovider.Strategy" says
// which blocks: "all" of them, every block of the pinned DAGs ("pinned"), or only the pinned
// roots ("roots"). Content just added or pinned is announced at once, ahead of the rounds that
// announce everything again; a fixed few workers announce side by side. What was announced, and
// when, is kept in the repository: a block announced less than the reprovide interval ago is not
// announced again, after a restart neither, until it is due (unless it is asked for by name).
// An announcement that failed is tried again after a while, the wait doubled at each failure
// up to MaxRetryAfter, long before the next round. The DAG below a block queued with what is
// below it is not walked again for the next root that holds it (an edit's new root walks only
// its new blocks): what of it failed is tried again, what falls due comes with the rounds.
class Provider final
{
public:
    using Clock = Dht::Engine::Clock;
    enum class Strategy { All, Pinned, Roots };
    // Announcements under way at once: the number of workers.
    static constexpr int Parallel = 8;
    // While announcing goes on, what was announced is written down again after this many
    // announcements, but not more often than every SaveInterval (the file holds every block).
    static constexpr int SaveEvery = 1000;
    static constexpr auto SaveInterval = std::chrono::seconds(30);
    static constexpr auto MaxRetryAfter = std::chrono::hours(1);

    // "all" (also the empty text), "pinned" or "roots"; nothing for any other text.
    static std::optional<Strategy> strategyFromText(const QString &text);

    // `interval`: how long an announcement holds before it is due again; `retryAfter`: the
    // first wait before a failed one is tried again.
    Provider(Repo repo, Dht::Engine &dht, Strategy strategy, std::chrono::milliseconds timeout,
             std::chrono::milliseconds interval, std::chrono::milliseconds retryAfter);
    ~Provider();
    Q_DISABLE_COPY_MOVE(Provider)

    // Announcing begins (the DHT has its first peers); what was asked before waits until then.
    void start();

    // `root`, just added or pinned (`pinned`), with the blocks below it the strategy covers.
    void announce(const Cid &root, bool pinned);
    // `cid`, and with `withDag` every block below it, whatever the strategy: asked for by name.
    void announceNow(const Cid &cid, bool withDag);
    // Everything the strategy covers that is due, after whatever is new.
    void announceAll();
    // The blocks were removed from the repository: what was announced of them is left out.
    void forget(const QList<Cid> &removed);
    // The announcements that failed and wait for their next try are tried now (the DHT has
    // new peers).
    void retryNow();

private:
    struct Item
    {
        Cid cid;
        bool withDag = false; // the blocks below it are to be found and announced after it
        bool force = false;   // announced even when it is fresh
    };
    struct Retry
    {
        Item item;
        Clock::time_point due;
        std::chrono::milliseconds wait; // the last one
    };

    void work();
    // With m_mutex held: the first retry that is due, taken out; when the next one falls due.
    std::optional<Item> takeDueRetry(Clock::time_point now, std::optional<Clock::time_point> *next);
    void failed(const Item &item);
    // With m_mutex held: the block needs no retry.
    void dropRetry(const QByteArray &multihash);
    void round();
    void saveLog();
    QList<Cid> everything() const;
    // The root first, then the blocks below it; with `queuedBefore`, none below a block whose
    // DAG was queued before. `whole` turns false when a block below is missing.
    QList<Cid> dagBlocks(const Cid &root, bool queuedBefore = false, bool *whole = nullptr) const;

    Repo m_repo;
    Dht::Engine &m_dht;
    const Strategy m_strategy;
    const std::chrono::milliseconds m_timeout;
    const std::chrono::milliseconds m_interval;
    const std::chrono::milliseconds m_retryAfter;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_new;   // announced first
    std::deque<Item> m_again; // the rounds of everything
    QHash<QByteArray, Retry> m_retries; // by multihash
    std::set<std::pair<Clock::time_point, QByteArray>> m_retryOrder; // the waiting ones, by when due
    MultihashSet m_queuedDags; // blocks queued with every block below them, since the last removal
    ProvideLog m_log;
    int m_unsaved = 0;   // announcements since the log was saved
    Clock::time_point m_lastSave = Clock::now();
    int m_busy = 0;      // workers announcing or walking a DAG
    std::optional<Clock::time_point> m_nextRound; // when the next of the fresh blocks falls due
    bool m_roundWanted = false;
    bool m_roundRunning = false;
    bool m_started = false;
    bool m_stopping = false;
    std::mutex m_saving;
    std::vector<std::thread> m_workers; // last: joined first
};

} // namespace IpfsNode
