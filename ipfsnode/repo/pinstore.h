#pragma once

#include <formats/cid.h>
#include "repo.h"

#include <platform/result.h>

namespace IpfsNode {

// Recursive pins, kept in <repo>/pins.json and changed under the repository lock. A damaged
// list makes every change fail and is left as it is.
class PinStore
{
public:
    explicit PinStore(const Repo &repo);

    Vorlet::Result<> add(const Cid &cid);
    // Fails with "not pinned or pinned indirectly" when `cid` has no pin.
    Vorlet::Result<> remove(const Cid &cid);
    // Every recursive pin.
    Vorlet::Result<QList<Cid>> list() const;

private:
    const Repo &m_repo;
};

} // namespace IpfsNode
