#pragma once

#include "dagpbnode.h"
#include "unixfsdata.h"

namespace IpfsNode {

// A dag-pb block decoded with the UnixFS message in its data.
struct UnixFsNode
{
    DagPbNode node;
    UnixFsData data;
    // The links are in the order of their names, as encoders write them: a folder's entry is
    // then looked up by halves.
    bool linksByName = false;
};

} // namespace IpfsNode
