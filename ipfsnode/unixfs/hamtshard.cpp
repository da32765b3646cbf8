/*
 * Spreads the entries of a large folder over a tree of nodes by the bytes of their name's hash,
 * and finds or lists them again in such a tree. build() stores sub-shards before the node that
 * links them, since a link needs its target's CID. Both directions rest on one link format: two
 * hex digits for the bucket, followed by the entry's name, or by nothing when the link leads to a
 * sub-shard. The lookup recomputes the hash to pick one link per level, while the listing walks
 * the links depth first and strips the digits. Nodes are stored and loaded through the caller's
 * callbacks.
 */
#include "hamtshard.h"

#include "unixfsdata.h"

#include <QSet>

#include <cstring>
#include <map>

namespace IpfsNode::HamtShard {

namespace {

inline std::uint64_t rotl(std::uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}

inline std::uint64_t fmix(std::uint64_t k)
{
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
}

// Bucket 10 becomes "0A". The padding matters: the readers split a link name after exactly two
// characters.
QByteArray hexByte(int value)
{
    return QByteArray::number(value, 16).rightJustified(2, '0').toUpper();
}

// Depth 0 takes the highest byte of the hash (shift 56), depth 7 the lowest (shift 0). Depth must
// stay below MaxDepth, as the shift would turn negative at 8.
int bucketAt(const QByteArray &name, int depth)
{
    return int((murmur3Hash64(name) >> (56 - 8 * depth)) & 0xff);
}

// A 64-bit hash has eight bytes to offer, so levels 0 to 7 use it up.
constexpr int MaxDepth = 8;

Vorlet::Result<AddedNode> buildLevel(const QList<Entry> &entries, int depth, const StoreNode &store)
{
    std::map<int, QList<Entry>> buckets;
    // At MaxDepth the names have the same hash in full and nothing is left to tell them apart, so
    // they share bucket 0 of one last node. The ordered map makes the links come out by ascending
    // bucket.
    for (const Entry &entry : entries)
        buckets[depth < MaxDepth ? bucketAt(entry.name, depth) : 0].append(entry);
    DagPbNode node;
    QByteArray bitfield(Fanout / 8, '\0');
    for (const auto &[bucket, members] : buckets) {
        // The last byte holds buckets 0 to 7, lowest bit first. Bucket 10 sets bit 2 of byte 32 -
        // 1 - 1 = 30.
        bitfield[Fanout / 8 - 1 - bucket / 8] = char(bitfield[Fanout / 8 - 1 - bucket / 8] | (1 << (bucket % 8)));
        // A bucket with one entry links it directly, which ends the recursion early; only
        // colliding names get a sub-shard.
        if (members.size() == 1 || depth >= MaxDepth) {
            for (const Entry &e : members)
                node.links.append(DagPbLink{e.node.cid.bytes(), hexByte(bucket) + e.name, e.node.cumulativeSize});
            continue;
        }
        auto sub = buildLevel(members, depth + 1, store);
        if (!sub)
            return sub;
        node.links.append(DagPbLink{sub->cid.bytes(), hexByte(bucket), sub->cumulativeSize});
    }
    // Leading zero bytes are dropped: with bucket 10 alone in use, 30 of the 32 go and the bytes
    // 04 00 stay. Without entries nothing stays, but the field is still set.
    qsizetype firstUsed = 0;
    while (firstUsed < bitfield.size() && bitfield[firstUsed] == 0)
        ++firstUsed;
    UnixFsData data;
    data.type = UnixFsData::HamtShard;
    data.data = bitfield.mid(firstUsed);
    data.hashType = HashType;
    data.fanout = Fanout;
    node.data = data.encode();
    return store(node);
}

} // namespace

std::uint64_t murmur3Hash64(QByteArrayView data)
{
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(data.data());
    const qsizetype len = data.size();
    const qsizetype blocks = len / 16;
    std::uint64_t h1 = 0, h2 = 0;
    const std::uint64_t c1 = 0x87c37b91114253d5ULL, c2 = 0x4cf5ad432745937fULL;
    for (qsizetype i = 0; i < blocks; ++i) {
        std::uint64_t k1, k2;
        std::memcpy(&k1, bytes + i * 16, 8);
        std::memcpy(&k2, bytes + i * 16 + 8, 8);
        k1 *= c1; k1 = rotl(k1, 31); k1 *= c2; h1 ^= k1;
        h1 = rotl(h1, 27); h1 += h2; h1 = h1 * 5 + 0x52dce729;
        k2 *= c2; k2 = rotl(k2, 33); k2 *= c1; h2 ^= k2;
        h2 = rotl(h2, 31); h2 += h1; h2 = h2 * 5 + 0x38495ab5;
    }
    const std::uint8_t *tail = bytes + blocks * 16;
    std::uint64_t k1 = 0, k2 = 0;
    // Enters at the number of bytes left over and falls through to the first, so each is mixed in
    // once. For 19 bytes, one block is done above and cases 3, 2 and 1 take the rest. Case 9 must
    // finish k2 before the fall into k1's bytes.
    switch (len & 15) {
    case 15: k2 ^= std::uint64_t(tail[14]) << 48; [[fallthrough]];
    case 14: k2 ^= std::uint64_t(tail[13]) << 40; [[fallthrough]];
    case 13: k2 ^= std::uint64_t(tail[12]) << 32; [[fallthrough]];
    case 12: k2 ^= std::uint64_t(tail[11]) << 24; [[fallthrough]];
    case 11: k2 ^= std::uint64_t(tail[10]) << 16; [[fallthrough]];
    case 10: k2 ^= std::uint64_t(tail[9]) << 8; [[fallthrough]];
    case 9: k2 ^= std::uint64_t(tail[8]);
        k2 *= c2; k2 = rotl(k2, 33); k2 *= c1; h2 ^= k2; [[fallthrough]];
    case 8: k1 ^= std::uint64_t(tail[7]) << 56; [[fallthrough]];
    case 7: k1 ^= std::uint64_t(tail[6]) << 48; [[fallthrough]];
    case 6: k1 ^= std::uint64_t(tail[5]) << 40; [[fallthrough]];
    case 5: k1 ^= std::uint64_t(tail[4]) << 32; [[fallthrough]];
    case 4: k1 ^= std::uint64_t(tail[3]) << 24; [[fallthrough]];
    case 3: k1 ^= std::uint64_t(tail[2]) << 16; [[fallthrough]];
    case 2: k1 ^= std::uint64_t(tail[1]) << 8; [[fallthrough]];
    case 1: k1 ^= std::uint64_t(tail[0]);
        k1 *= c1; k1 = rotl(k1, 31); k1 *= c2; h1 ^= k1;
        break;
    default:
        break;
    }
    // The length goes in last, so names that differ only in trailing zero bytes still get
    // different hashes.
    h1 ^= std::uint64_t(len);
    h2 ^= std::uint64_t(len);
    h1 += h2;
    h2 += h1;
    h1 = fmix(h1);
    h2 = fmix(h2);
    h1 += h2;
    return h1;
}

Vorlet::Result<AddedNode> build(const QList<Entry> &entries, const StoreNode &store)
{
    return buildLevel(entries, 0, store);
}

namespace {

bool isShard(const DagPbNode &node)
{
    if (!node.data)
        return false;
    const auto data = UnixFsData::decode(*node.data);
    return data && data->type == UnixFsData::HamtShard;
}

// Follows the path buildLevel() would have given the name, including bucket 0 at MaxDepth, so at
// most one node per level is loaded. A missing entry, a sub-shard that cannot be loaded and one of
// another type all give nullopt.
std::optional<DagPbLink> findAt(const DagPbNode &node, const QByteArray &name, int depth,
                                const LoadNode &load)
{
    if (depth > MaxDepth)
        return std::nullopt;
    const QByteArray prefix = hexByte(depth < MaxDepth ? bucketAt(name, depth) : 0);
    for (const DagPbLink &link : node.links) {
        if (!link.name.startsWith(prefix))
            continue;
        // The name's bucket belongs wholly to this sub-shard, so its answer is final and the
        // remaining links are not tried.
        if (link.name.size() == 2) {
            const auto sub = load(link.hash);
            if (!sub || !isShard(*sub))
                return std::nullopt;
            return findAt(*sub, name, depth + 1, load);
        }
        // Several names can stand under one prefix at the last level, hence the full comparison.
        // The link is returned under the plain name, without its digits.
        if (link.name.mid(2) == name)
            return DagPbLink{link.hash, name, link.tsize};
    }
    return std::nullopt;
}

// What all levels of one listing share, so that the limits hold for the whole tree and not per
// node. It refers to the caller's `load` and must not outlive it.
struct Walk
{
    const LoadNode &load;
    const qsizetype maxEntries;
    QSet<QByteArray> visited; // the sub-shards met so far
    Listing listing;
};

// False on a malformed tree; stops early (and says so) past the entry or block limits.
bool listInto(const DagPbNode &node, int depth, Walk &walk)
{
    if (depth > MaxDepth)
        return false;
    for (const DagPbLink &link : node.links) {
        if (walk.listing.truncated)
            return true;
        if (link.name.size() < 2)
            return false;
        if (link.name.size() == 2) {
            // A sub-shard linked twice would list its entries twice (or, repeated on every
            // level, a few blocks would list as billions of entries): each is read once.
            if (walk.visited.contains(link.hash))
                continue;
            if (walk.visited.size() >= MaxListedBlocks) {
                walk.listing.truncated = true;
                return true;
            }
            walk.visited.insert(link.hash);
            const auto sub = walk.load(link.hash);
            if (!sub || !isShard(*sub) || !listInto(*sub, depth + 1, walk))
                return false;
            continue;
        }
        // Tested before appending, so a tree with exactly `maxEntries` entries is not reported as
        // truncated by this test; it takes one more to set the flag.
        if (walk.listing.links.size() >= walk.maxEntries) {
            walk.listing.truncated = true;
            return true;
        }
        walk.listing.links.append(DagPbLink{link.hash, link.name.mid(2), link.tsize});
    }
    return true;
}

} // namespace

std::optional<DagPbLink> find(const DagPbNode &root, const QByteArray &name, const LoadNode &load)
{
    return findAt(root, name, 0, load);
}

// Hitting a limit is a success with `truncated` set; nullopt means a malformed tree or a sub-shard
// that did not load. The root's own type is not checked here, only that of the nodes below it.
std::optional<Listing> list(const DagPbNode &root, const LoadNode &load, qsizetype maxEntries)
{
    Walk walk{load, maxEntries, {}, {}};
    if (!listInto(root, 0, walk))
        return std::nullopt;
    return walk.listing;
}

} // namespace IpfsNode::HamtShard
