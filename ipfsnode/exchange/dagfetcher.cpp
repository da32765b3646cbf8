/*
 * Walks a DAG breadth first and fetches what the store lacks, one request per level. Links can
 * only be read once their block is stored, so each level must be complete before the next is
 * known. The providers found for the root are kept in the object and reused for all later levels.
 */
#include "dagfetcher.h"

#include <unixfs/dagpbnode.h>

#include <QSet>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

DagFetcher::DagFetcher(BlockStore &store, Bitswap::Engine &bitswap, Dht::Engine *dht)
    : m_store(store), m_bitswap(bitswap), m_dht(dht)
{
}

Vorlet::Result<> DagFetcher::fetchBlocks(const Cid &root, const QList<Cid> &cids, Clock::time_point deadline)
{
    if (!m_providersLooked) {
        // The connected peers get 3 seconds, or less when the deadline is nearer; without a DHT
        // there is no second try, so they get all the time.
        const auto first = m_dht ? std::min(deadline, Clock::now() + ConnectedPeersFirst) : deadline;
        auto fetched = m_bitswap.fetch(cids, {}, first);
        if (fetched || !m_dht || Clock::now() >= deadline)
            return fetched;
        // Set before the lookup, so the DHT is asked once per fetcher, even if it finds nobody;
        // later levels go straight to the final fetch.
        m_providersLooked = true;
        m_providers = m_dht->findProviders(root, Providers, deadline);
        if (m_providers.isEmpty() && fetched.error().code == ErrorCode::NotFound)
            return fetched;
    }
    return m_bitswap.fetch(cids, m_providers, deadline);
}

Vorlet::Result<> DagFetcher::fetchBlock(const Cid &cid, Clock::time_point deadline)
{
    if (m_store.has(cid))
        return {};
    return fetchBlocks(cid, {cid}, deadline);
}

Vorlet::Result<> DagFetcher::fetch(const Cid &root, Clock::time_point deadline)
{
    // What an earlier walk found whole is not walked again: an edit's new DAG costs its new blocks.
    const BlockStore::RemovalMark mark = m_store.removalMark();
    QList<Cid> level{root};
    QSet<QByteArray> seen{root.multihash};
    QList<Cid> walked;
    while (!level.isEmpty()) {
        // If the root itself is known to be complete, the level becomes empty and the walk ends in
        // success without reading a block.
        level.removeIf([&](const Cid &cid) { return m_store.completeBelow(cid, mark); });
        walked.append(level);
        QList<Cid> missing;
        for (const Cid &cid : level) {
            if (!m_store.has(cid))
                missing.append(cid);
        }
        if (!missing.isEmpty()) {
            if (auto fetched = fetchBlocks(root, missing, deadline); !fetched)
                return fetched;
        }
        QList<Cid> next;
        for (const Cid &cid : level) {
            if (cid.codec != Codec::DagPb)
                continue; // raw leaves, and codecs whose links this node does not follow
            const auto block = m_store.get(cid);
            if (!block)
                return fail(block.error());
            const auto node = DagPbNode::decode(*block);
            if (!node)
                return fail(ErrorCode::Parse, u"the block "_s % cid.toString() % u" is not a valid dag-pb node"_s);
            for (const DagPbLink &link : node->links) {
                const auto child = Cid::fromBytes(link.hash);
                if (!child)
                    return fail(ErrorCode::Parse, u"the block "_s % cid.toString() % u" links to an invalid CID"_s);
                // A block linked from several parents is queued once.
                if (!seen.contains(child->multihash)) {
                    seen.insert(child->multihash);
                    next.append(*child);
                }
            }
        }
        level = next;
    }
    // Reached only after every level was fetched and decoded; an early return records nothing,
    // since blocks below may still be missing.
    m_store.setCompleteBelow(walked, mark);
    return {};
}

} // namespace IpfsNode
