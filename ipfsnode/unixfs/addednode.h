#pragma once

#include <formats/cid.h>

#include <cstdint>

namespace IpfsNode {

// A node written by the importer: its identifier, its cumulative size (block plus everything
// below it, the parent's link size) and the number of file bytes it holds.
struct AddedNode
{
    Cid cid;
    std::uint64_t cumulativeSize = 0;
    std::uint64_t fileSize = 0;
};

} // namespace IpfsNode
