#pragma once

namespace IpfsNode {

// How `add` lays out what it imports, as the command's options give it.
struct ImportOptions
{
    int cidVersion = 0;     // of the dag-pb nodes
    bool rawLeaves = false; // file chunks as raw blocks (always version 1), not dag-pb File nodes
    bool includeHidden = false; // entries whose name starts with '.'
};

} // namespace IpfsNode
