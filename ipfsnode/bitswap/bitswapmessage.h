#pragma once

#include <formats/cid.h>

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <optional>

namespace IpfsNode::Bitswap {

inline constexpr char ProtocolV120[] = "/ipfs/bitswap/1.2.0";
inline constexpr char ProtocolV110[] = "/ipfs/bitswap/1.1.0";
inline constexpr char ProtocolV100[] = "/ipfs/bitswap/1.0.0";

// A message is refused whole beyond this size, as the other implementations do.
inline constexpr qsizetype MaxMessageSize = 4 << 20;
// Entries and presences beyond these counts make a message garbage.
inline constexpr int MaxEntries = 4096;

enum class WantType { Block = 0, Have = 1 };
enum class Presence { Have = 0, DontHave = 1 };

struct WantEntry
{
    Cid cid;
    std::int32_t priority = 1;
    bool cancel = false;
    WantType type = WantType::Block;
    bool sendDontHave = false;
    friend bool operator==(const WantEntry &, const WantEntry &) = default;
};

struct BlockPayload
{
    Cid cid; // from the prefix and the hash of `data`
    QByteArray data;
    friend bool operator==(const BlockPayload &, const BlockPayload &) = default;
};

struct BlockPresence
{
    Cid cid;
    Presence type = Presence::Have;
    friend bool operator==(const BlockPresence &, const BlockPresence &) = default;
};

// One bitswap message: a wantlist (whole or a change), blocks and block presences.
struct Message
{
    QList<WantEntry> wants;
    bool fullWantlist = false;
    QList<BlockPayload> blocks;
    QList<BlockPresence> presences;
    std::int32_t pendingBytes = 0;

    bool isEmpty() const { return wants.isEmpty() && blocks.isEmpty() && presences.isEmpty(); }

    // 1.1.0 and later carry blocks with their CID prefix and presences; 1.0.0 only bare blocks
    // (version 0 identifiers) and no presences.
    QByteArray encode(bool legacy = false) const;
    // Nothing on malformed input, oversized messages, unknown hash functions or too many
    // entries. A block's identifier is computed from its bytes, so it always matches them.
    static std::optional<Message> decode(const QByteArray &bytes);

    friend bool operator==(const Message &, const Message &) = default;
};

// The CID prefix of bitswap 1.1: version, codec, hash function and digest length as varints.
QByteArray cidPrefix(const Cid &cid);

} // namespace IpfsNode::Bitswap
