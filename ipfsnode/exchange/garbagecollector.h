#pragma once

#include <formats/cid.h>
#include <repo/repo.h>

#include <platform/result.h>

#include <QList>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace IpfsNode {

// Removes the blocks the node no longer needs: every block outside the pinned DAGs and the
// DAGs this process is reading out (BlocksInUse), such as what a cut add left unpinned,
// content fetched for a reader, or a site's unpinned versions.
// It runs under the repository's garbage collection lock (GcLock), so never while an add, a
// name publish or a fetch uses blocks, in this process or another. Nothing is removed when
// the pins cannot be read in full: a missing or damaged pin list, or a pinned block that is
// damaged.
class GarbageCollector final
{
public:
    struct Outcome
    {
        QList<Cid> removed; // raw version 1 identifiers, as the block store names blocks
        std::uint64_t freedBytes = 0;
    };

    // Waits at most `wait` for the users of blocks to finish; ends early, with what it removed
    // so far, once `stop` is set.
    static Vorlet::Result<Outcome> collect(Repo &repo, std::chrono::milliseconds wait,
                                           const std::atomic<bool> *stop = nullptr);
    // Removes only what adds that did not end left behind (AddJournal), unless a pin keeps it,
    // and the temporary files of cut writes; what was fetched or added whole stays.
    static Vorlet::Result<Outcome> collectLeftBehind(Repo &repo, std::chrono::milliseconds wait,
                                                     const std::atomic<bool> *stop = nullptr);
    // What announced blocks the repository's "provided" file remembers, without the `removed`:
    // for a collection that no running node's provider hears of.
    static Vorlet::Result<> forgetProvided(const Repo &repo, const QList<Cid> &removed);
};

} // namespace IpfsNode
