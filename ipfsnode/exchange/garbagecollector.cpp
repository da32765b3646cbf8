/*
 * Frees the blocks that nothing needs by mark and sweep. The marking walks the DAGs being read out
 * and then the pinned ones, collecting multihashes; the sweep hands that set to the block store,
 * which removes the rest, or only the blocks named in the journals of ended adds. Both collections
 * hold the collection lock from before the pins are read until they return. Any failure while
 * marking ends the run before a block is removed.
 */
#include "garbagecollector.h"

#include "providelog.h"

#include <formats/regularfile.h>
#include <repo/addjournal.h>
#include <repo/blocksinuse.h>
#include <repo/gclock.h>
#include <repo/pinstore.h>
#include <unixfs/dagpbnode.h>

#include <QFile>
#include <QLoggingCategory>
#include <QSet>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

static Q_LOGGING_CATEGORY(lcGc, "IpfsNodeGc", QtInfoMsg)

namespace {

// A dag-pb block holds its links before its data: one that starts with the data field (tag 1,
// length-delimited) links to nothing.
constexpr char DataFieldTag = 0x0a;

// The multihashes of every block of the pinned DAGs that the store holds, and of the DAGs
// being read out.
Vorlet::Result<QSet<QByteArray>> pinnedBlocks(const Repo &repo, const std::atomic<bool> *stop)
{
    // Checked on its own, so that an absent list is an error and not taken for a repository
    // without pins, where every block could go.
    if (!QFile::exists(repo.filePath(u"pins.json"_s)))
        return fail(ErrorCode::NotFound, u"the pin list is missing; no block was removed"_s);
    const auto pins = PinStore(repo).list();
    if (!pins)
        return fail(pins.error());
    const BlockStore &blocks = repo.blocks();
    QSet<QByteArray> kept;
    // A DAG being read out is kept as far as it can be read; only the pins must be whole.
    for (const Cid &root : BlocksInUse::roots(repo)) {
        QList<Cid> stack{root};
        while (!stack.isEmpty()) {
            if (stop && stop->load())
                return fail(ErrorCode::Cancelled, u"the garbage collection was stopped"_s);
            const Cid cid = stack.takeLast();
            if (kept.contains(cid.multihash))
                continue;
            // Kept before it is read: a block that is missing or cannot be decoded here only ends
            // this branch of the walk.
            kept.insert(cid.multihash);
            if (cid.codec != Codec::DagPb)
                continue;
            const auto block = blocks.get(cid);
            const auto node = block ? DagPbNode::decode(*block) : std::nullopt;
            for (const DagPbLink &link : node ? node->links : QList<DagPbLink>())
                if (const auto child = Cid::fromBytes(link.hash); child && !kept.contains(child->multihash))
                    stack.append(*child);
        }
    }
    QSet<QByteArray> inUse = kept;
    QList<Cid> stack = *pins;
    while (!stack.isEmpty()) {
        if (stop && stop->load())
            return fail(ErrorCode::Cancelled, u"the garbage collection was stopped"_s);
        const Cid cid = stack.takeLast();
        // A root that the first walk already kept is also in `inUse`, so the first removal
        // succeeds and the root is walked again under the stricter rules for pins. The next time
        // the removal fails and the entry is skipped.
        if (kept.contains(cid.multihash) && !inUse.remove(cid.multihash))
            continue;
        kept.insert(cid.multihash);
        if (cid.codec != Codec::DagPb)
            continue;
        // One byte is enough to recognise a node without links, which spares reading whole file
        // chunks. An error other than NotFound falls through to the full read below, which
        // decides.
        const auto head = blocks.head(cid, 1);
        if (!head && head.error().code == ErrorCode::NotFound) {
            qCWarning(lcGc).noquote() << "a block of a pinned DAG is missing:" << cid.toString();
            continue;
        }
        if (head && (head->isEmpty() || head->front() == DataFieldTag))
            continue;
        const auto block = blocks.get(cid);
        const auto node = block ? DagPbNode::decode(*block) : std::nullopt;
        // Without its links the blocks below this one are unknown, and going on would count them
        // as unneeded; so the whole collection fails.
        if (!node)
            return fail(ErrorCode::Io, u"a pinned block cannot be read ("_s % cid.toString()
                                           % u"); no block was removed"_s,
                        block ? u"not a dag-pb node"_s : block.error().message);
        for (const DagPbLink &link : node->links) {
            const auto child = Cid::fromBytes(link.hash);
            if (child && !kept.contains(child->multihash))
                stack.append(*child);
        }
    }
    return kept;
}

} // namespace

Vorlet::Result<GarbageCollector::Outcome> GarbageCollector::collect(Repo &repo, std::chrono::milliseconds wait,
                                                                    const std::atomic<bool> *stop)
{
    const auto lock = GcLock::collect(repo, wait);
    if (!lock)
        return fail(lock.error());
    const auto kept = pinnedBlocks(repo, stop);
    if (!kept)
        return fail(kept.error());
    Outcome outcome;
    // After a stop the journals are left in place, so that a later run can still find the blocks
    // of ended adds.
    outcome.removed = repo.blocks().removeAllBut(*kept, &outcome.freedBytes, stop);
    // What ended adds left is gone with the rest, or pinned since.
    if (!stop || !stop->load())
        for (const AddJournal::LeftBehind &journal : AddJournal::leftBehind(repo))
            QFile::remove(journal.path);
    return outcome;
}

Vorlet::Result<GarbageCollector::Outcome> GarbageCollector::collectLeftBehind(Repo &repo, std::chrono::milliseconds wait,
                                                                              const std::atomic<bool> *stop)
{
    const auto lock = GcLock::collect(repo, wait);
    if (!lock)
        return fail(lock.error());
    const QList<AddJournal::LeftBehind> journals = AddJournal::leftBehind(repo);
    QSet<QByteArray> leftBehind;
    for (const AddJournal::LeftBehind &journal : journals)
        for (const Cid &cid : journal.blocks)
            leftBehind.insert(cid.multihash);
    Outcome outcome;
    QSet<QByteArray> kept;
    // The pins are read only when a journal names blocks. With blocks A and B in the journals and
    // A pinned, only B goes; with no blocks named, a missing pin list does not matter.
    if (!leftBehind.isEmpty()) {
        auto pinned = pinnedBlocks(repo, stop);
        if (!pinned)
            return fail(pinned.error());
        kept = std::move(*pinned);
    }
    // The temporary files of cut writes go in the same pass.
    outcome.removed = repo.blocks().removeAllBut(kept, &outcome.freedBytes, stop, &leftBehind);
    if (stop && stop->load())
        return outcome; // the journals are looked at again next time
    // Deleted last, and only those read at the start: a journal is the one record here of which
    // blocks its add left, so it must outlive their removal.
    for (const AddJournal::LeftBehind &journal : journals)
        QFile::remove(journal.path);
    return outcome;
}

Vorlet::Result<> GarbageCollector::forgetProvided(const Repo &repo, const QList<Cid> &removed)
{
    if (removed.isEmpty())
        return {};
    ProvideLog log(repo.filePath(u"provided"_s));
    log.load();
    log.forget(removed);
    // Saves rewriting the file when forgetting changed nothing.
    if (!log.dirty())
        return {};
    return log.save();
}

} // namespace IpfsNode
