#pragma once

#include <cid.h>
#include <dht/dhtengine.h>
#include <repo.h>

#include <QSet>
#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace IpfsNode {

// What the node announces in the DHT as their provider, and when. "Reprovider.Strategy" says
// which blocks: "all" of them, every block of the pinned DAGs ("pinned"), or only the pinned
// roots ("roots"). Content just added or pinned is announced at once, ahead of the rounds that
// announce everything again; a few announcements run side by side.
class Provider final
{
public:
    using Clock = Dht::Engine::Clock;
    enum class Strategy { All, Pinned, Roots };
    // Announcements under way at once.
    static constexpr int Parallel = 8;

    // "all" (also the empty text), "pinned" or "roots"; nothing for any other text.
    static std::optional<Strategy> strategyFromText(const QString &text);

    Provider(Repo repo, Dht::Engine &dht, Strategy strategy, std::chrono::milliseconds timeout);
    ~Provider();
    Q_DISABLE_COPY_MOVE(Provider)

    // Announcing begins (the DHT has its first peers); what was asked before waits until then.
    void start();

    // `root`, just added or pinned (`pinned`), with the blocks below it the strategy covers.
    void announce(const Cid &root, bool pinned);
    // `cid`, and with `withDag` every block below it, whatever the strategy: asked for by name.
    void announceNow(const Cid &cid, bool withDag);
    // Everything the strategy covers, after whatever is new.
    void announceAll();

private:
    struct Item
    {
        Cid cid;
        bool withDag = false; // the blocks below it are to be found and announced after it
    };

    void work();
    QList<Cid> everything() const;
    QList<Cid> dagBlocks(const Cid &root) const;

    Repo m_repo;
    Dht::Engine &m_dht;
    const Strategy m_strategy;
    const std::chrono::milliseconds m_timeout;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_new;   // announced first
    std::deque<Item> m_again; // the rounds of everything
    bool m_roundWanted = false;
    bool m_started = false;
    bool m_stopping = false;
    std::thread m_worker; // last: joined first
};

} // namespace IpfsNode
