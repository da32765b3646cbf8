#pragma once

#include "addednode.h"
#include "dagpbnode.h"

#include <platform/result.h>

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>

namespace IpfsNode {

// Sharded UnixFS directories: fanout 256, names hashed with the first 64 bits of
// MurmurHash3 x64 128 (seed 0), one hash byte per level.
namespace HamtShard {

inline constexpr int Fanout = 256;
inline constexpr std::uint64_t HashType = 0x22;

std::uint64_t murmur3Hash64(QByteArrayView data);

struct Entry
{
    QByteArray name;
    AddedNode node;
};

using StoreNode = std::function<Vorlet::Result<AddedNode>(const DagPbNode &)>;

// Builds the shard tree for `entries` and returns its root.
Vorlet::Result<AddedNode> build(const QList<Entry> &entries, const StoreNode &store);

// The link named `name` below a shard node, walking sub-shards through `load`.
using LoadNode = std::function<std::optional<DagPbNode>(const QByteArray &cidBytes)>;
std::optional<DagPbLink> find(const DagPbNode &root, const QByteArray &name, const LoadNode &load);

// The entries of a shard tree, sub-shards flattened: at most `maxEntries`, from at most
// MaxListedBlocks sub-shards, each read once; `truncated` when there may be more.
inline constexpr int MaxListedBlocks = 4096;
struct Listing
{
    QList<DagPbLink> links;
    bool truncated = false;
};
std::optional<Listing> list(const DagPbNode &root, const LoadNode &load, qsizetype maxEntries);

} // namespace HamtShard

} // namespace IpfsNode
