#pragma once

#include "dagpbnode.h"
#include "unixfsdata.h"

namespace IpfsNode {

// A dag-pb block decoded with the UnixFS message in its data.
struct UnixFsNode
{
    DagPbNode node;
    UnixFsData data;
};

} // namespace IpfsNode
