#include "provider.h"

#include <dagpbnode.h>
#include <pinstore.h>

#include <QLoggingCategory>

#include <future>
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

Provider::Provider(Repo repo, Dht::Engine &dht, Strategy strategy, std::chrono::milliseconds timeout)
    : m_repo(std::move(repo)), m_dht(dht), m_strategy(strategy), m_timeout(timeout)
{
}

Provider::~Provider()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void Provider::start()
{
    std::lock_guard lock(m_mutex);
    m_started = true;
    if (!m_worker.joinable())
        m_worker = std::thread([this] { work(); });
}

void Provider::announce(const Cid &root, bool pinned)
{
    if (pinned || m_strategy == Strategy::All)
        announceNow(root, m_strategy != Strategy::Roots);
}

void Provider::announceNow(const Cid &cid, bool withDag)
{
    {
        std::lock_guard lock(m_mutex);
        m_new.push_back({cid, withDag});
    }
    m_wake.notify_all();
}

void Provider::announceAll()
{
    {
        std::lock_guard lock(m_mutex);
        m_roundWanted = true;
    }
    m_wake.notify_all();
}

QList<Cid> Provider::dagBlocks(const Cid &root) const
{
    // Depth first from the root, each block once; blocks this node lacks (a DAG it holds only in
    // part) are passed over with what is below them.
    QList<Cid> out;
    QSet<QByteArray> seen{root.multihash};
    QList<Cid> stack{root};
    while (!stack.isEmpty()) {
        const Cid cid = stack.takeLast();
        if (!m_repo.blocks().has(cid))
            continue;
        out.append(cid);
        if (cid.codec != Codec::DagPb)
            continue;
        const auto block = m_repo.blocks().get(cid);
        const auto node = block ? DagPbNode::decode(*block) : std::nullopt;
        if (!node)
            continue;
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
        QList<Item> taken;
        bool round = false;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] {
                return m_stopping || (m_started && (!m_new.empty() || !m_again.empty() || m_roundWanted));
            });
            if (m_stopping)
                return;
            if (m_new.empty() && m_again.empty()) {
                round = true;
                m_roundWanted = false;
            }
            for (auto *queue : {&m_new, &m_again}) {
                while (!queue->empty() && taken.size() < Parallel) {
                    taken.append(queue->front());
                    queue->pop_front();
                }
            }
        }
        if (round) {
            const QList<Cid> all = everything();
            qCDebug(lcProvider) << "announcing" << all.size() << "blocks again";
            std::lock_guard lock(m_mutex);
            for (const Cid &cid : all)
                m_again.push_back({cid, false});
            continue;
        }
        // The blocks below a new root come next, ahead of the rest; the root itself goes now.
        for (const Item &item : std::as_const(taken)) {
            if (!item.withDag)
                continue;
            const QList<Cid> below = dagBlocks(item.cid).mid(1);
            std::lock_guard lock(m_mutex);
            for (auto it = below.rbegin(); it != below.rend(); ++it)
                m_new.push_front({*it, false});
        }
        std::vector<std::future<void>> running;
        for (const Item &item : std::as_const(taken)) {
            running.push_back(std::async(std::launch::async, [this, cid = item.cid] {
                if (auto provided = m_dht.provide(cid, Clock::now() + m_timeout); !provided)
                    qCDebug(lcProvider).noquote() << "announcing" << cid.toString() << "failed:" << provided.error().message;
            }));
        }
        for (auto &one : running)
            one.get();
    }
}

} // namespace IpfsNode
