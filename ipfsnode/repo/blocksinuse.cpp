/*
 * Keeps a process-wide count of live holds per repository path and root, guarded by one mutex,
 * from which roots() lists each held root once.
 */
#include "blocksinuse.h"

#include "repo.h"

#include <QHash>

#include <mutex>

namespace IpfsNode {

namespace {

std::mutex holdsLock;
// Per repository path, the CID bytes of each root held and how many hold it.
QHash<QString, QHash<QByteArray, int>> holds;

} // namespace

BlocksInUse::Hold::Hold(const Repo &repo, const Cid &root) : m_repo(repo.path()), m_root(root.bytes())
{
    const std::lock_guard lock(holdsLock);
    ++holds[m_repo][m_root];
}

BlocksInUse::Hold::~Hold()
{
    const std::lock_guard lock(holdsLock);
    auto repo = holds.find(m_repo);
    if (repo == holds.end())
        return;
    // With two holds on one root, the first release leaves 1 and the root stays listed; the second
    // reaches 0 and drops it.
    if (auto root = repo->find(m_root); root != repo->end() && --*root <= 0)
        repo->erase(root);
    if (repo->isEmpty())
        holds.erase(repo);
}

QList<Cid> BlocksInUse::roots(const Repo &repo)
{
    QList<Cid> out;
    const std::lock_guard lock(holdsLock);
    const auto held = holds.constFind(repo.path());
    if (held == holds.cend())
        return out;
    // Keys are CID bytes, parsed back here; one that fails to parse is skipped.
    for (auto it = held->cbegin(); it != held->cend(); ++it)
        if (const auto cid = Cid::fromBytes(it.key()))
            out.append(*cid);
    return out;
}

} // namespace IpfsNode
