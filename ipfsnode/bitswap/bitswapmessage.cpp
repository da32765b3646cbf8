/*
 * Turns bitswap messages into protobuf bytes and back. Encoding nests small buffers: each want,
 * payload or presence is built on its own and then appended to its parent as a length-delimited
 * field. Decoding mirrors this with one parse callback per level, and a false from an inner level
 * travels up until the whole message is refused. Blocks never arrive with a trusted identifier: it
 * is computed from their bytes, with the prefix giving only version and codec. No state is kept
 * between calls.
 */
#include "bitswapmessage.h"

#include <formats/protobuf.h>
#include <formats/varint.h>

namespace IpfsNode::Bitswap {

namespace {

constexpr std::uint64_t Sha2_256Length = 32;

QByteArray encodeEntry(const WantEntry &entry)
{
    QByteArray out;
    Protobuf::appendBytes(out, 1, entry.cid.bytes());
    // Going through 32 bits keeps a negative priority short: -1 is written as 4294967295, and
    // decodeEntry() casts it back to -1. It is written even when 0, since a missing priority
    // decodes as 1.
    Protobuf::appendUint(out, 2, std::uint64_t(std::uint32_t(entry.priority)));
    if (entry.cancel)
        Protobuf::appendUint(out, 3, 1);
    // Left out when it is the default, which a fresh WantEntry already holds on the decoding side.
    if (entry.type != WantType::Block)
        Protobuf::appendUint(out, 4, std::uint64_t(entry.type));
    if (entry.sendDontHave)
        Protobuf::appendUint(out, 5, 1);
    return out;
}

std::optional<WantEntry> decodeEntry(const QByteArray &bytes)
{
    WantEntry entry;
    bool hasCid = false;
    const bool ok = Protobuf::parse(bytes, [&](const Protobuf::Field &field) {
        switch (field.number) {
        case 1: {
            const auto cid = Cid::fromBytes(field.bytes);
            if (field.wireType != 2 || !cid)
                return false;
            entry.cid = *cid;
            hasCid = true;
            return true;
        }
        case 2: entry.priority = std::int32_t(std::uint32_t(field.value)); return field.wireType == 0;
        case 3: entry.cancel = field.value != 0; return field.wireType == 0;
        case 4:
            if (field.wireType != 0 || field.value > 1)
                return false;
            entry.type = WantType(field.value);
            return true;
        case 5: entry.sendDontHave = field.value != 0; return field.wireType == 0;
        default: return true; // fields of later versions
        }
    });
    // The CID is the one field an entry cannot do without; the others fall back to the defaults of
    // WantEntry.
    if (!ok || !hasCid)
        return std::nullopt;
    return entry;
}

bool decodeWantlist(const QByteArray &bytes, Message &message)
{
    return Protobuf::parse(bytes, [&](const Protobuf::Field &field) {
        if (field.number == 1) {
            // Counts what the message already holds, so several wantlist fields in one message
            // share a single limit.
            if (field.wireType != 2 || message.wants.size() >= MaxEntries)
                return false;
            const auto entry = decodeEntry(field.bytes);
            if (!entry)
                return false;
            message.wants.append(*entry);
        } else if (field.number == 2) {
            message.fullWantlist = field.value != 0;
        }
        return true;
    });
}

// Only sha2-256 blocks are taken: the hash must be checked, and it is the one the node and
// its peers use.
std::optional<Cid> cidFromPrefix(const QByteArray &prefix, const QByteArray &data)
{
    // Each read moves `pos` on, so the four reads must stay in this order. Version 1, raw codec,
    // sha2-256 and 32 bytes arrive as 01 55 12 20, leaving `pos` at 4; leftover bytes make the
    // prefix invalid.
    qsizetype pos = 0;
    const auto version = readVarint(prefix, pos);
    const auto codec = readVarint(prefix, pos);
    const auto hash = readVarint(prefix, pos);
    const auto length = readVarint(prefix, pos);
    if (!version || !codec || !hash || !length || pos != prefix.size())
        return std::nullopt;
    if (*hash != Codec::Sha2_256 || *length != Sha2_256Length)
        return std::nullopt;
    // Version 0 identifiers exist only for dag-pb, so another codec with version 0 falls through
    // to the refusal.
    if (*version == 0 && *codec == Codec::DagPb)
        return Cid::forBlock(0, Codec::DagPb, data);
    if (*version == 1)
        return Cid::forBlock(1, *codec, data);
    return std::nullopt;
}

std::optional<BlockPayload> decodePayload(const QByteArray &bytes)
{
    QByteArray prefix;
    QByteArray data;
    const bool ok = Protobuf::parse(bytes, [&](const Protobuf::Field &field) {
        // Prefix and data must be length-delimited; unknown fields with higher numbers may have
        // another wire type and are skipped.
        if (field.wireType != 2)
            return field.number > 2;
        if (field.number == 1)
            prefix = field.bytes;
        else if (field.number == 2)
            data = field.bytes;
        return true;
    });
    if (!ok)
        return std::nullopt;
    // Done after the parse because the two fields may come in either order. A missing prefix fails
    // here, while missing data counts as an empty block.
    const auto cid = cidFromPrefix(prefix, data);
    if (!cid)
        return std::nullopt;
    return BlockPayload{*cid, data};
}

std::optional<BlockPresence> decodePresence(const QByteArray &bytes)
{
    BlockPresence presence;
    bool hasCid = false;
    const bool ok = Protobuf::parse(bytes, [&](const Protobuf::Field &field) {
        if (field.number == 1) {
            const auto cid = Cid::fromBytes(field.bytes);
            if (field.wireType != 2 || !cid)
                return false;
            presence.cid = *cid;
            hasCid = true;
        } else if (field.number == 2) {
            if (field.wireType != 0 || field.value > 1)
                return false;
            presence.type = Presence(field.value);
        }
        return true;
    });
    // A presence without a type stays Have, matching encode(), which writes only the other value.
    if (!ok || !hasCid)
        return std::nullopt;
    return presence;
}

} // namespace

QByteArray cidPrefix(const Cid &cid)
{
    QByteArray out;
    appendVarint(out, std::uint64_t(cid.version));
    appendVarint(out, cid.codec);
    // A multihash starts with its function and digest length, so both are copied from there. A
    // version 0 CID gives 00 70 12 20.
    qsizetype pos = 0;
    const auto hash = readVarint(cid.multihash, pos);
    const auto length = readVarint(cid.multihash, pos);
    appendVarint(out, hash.value_or(Codec::Sha2_256));
    appendVarint(out, length.value_or(Sha2_256Length));
    return out;
}

QByteArray Message::encode(bool legacy) const
{
    QByteArray out;
    // A full wantlist without entries is still written: it tells the peer that nothing is wanted
    // any more.
    if (!wants.isEmpty() || fullWantlist) {
        QByteArray wantlist;
        for (const WantEntry &entry : wants) {
            // Works on a copy, as the message itself must not change. For a legacy peer a Have
            // want becomes a request for the block itself.
            WantEntry sent = entry;
            if (legacy) // 1.0.0 peers know neither haves nor don't-haves
                sent.type = WantType::Block, sent.sendDontHave = false;
            Protobuf::appendBytes(wantlist, 1, encodeEntry(sent));
        }
        if (fullWantlist)
            Protobuf::appendUint(wantlist, 2, 1);
        Protobuf::appendBytes(out, 1, wantlist);
    }
    for (const BlockPayload &block : blocks) {
        if (legacy) {
            // Version and codec are lost here: the receiver rebuilds a version 0 identifier, which
            // shares only the multihash with a version 1 original.
            Protobuf::appendBytes(out, 2, block.data);
            continue;
        }
        QByteArray payload;
        Protobuf::appendBytes(payload, 1, cidPrefix(block.cid));
        Protobuf::appendBytes(payload, 2, block.data);
        Protobuf::appendBytes(out, 3, payload);
    }
    if (!legacy) {
        for (const BlockPresence &presence : presences) {
            QByteArray encoded;
            Protobuf::appendBytes(encoded, 1, presence.cid.bytes());
            if (presence.type != Presence::Have)
                Protobuf::appendUint(encoded, 2, std::uint64_t(presence.type));
            Protobuf::appendBytes(out, 4, encoded);
        }
        if (pendingBytes != 0)
            Protobuf::appendUint(out, 5, std::uint64_t(std::uint32_t(pendingBytes)));
    }
    return out;
}

std::optional<Message> Message::decode(const QByteArray &bytes)
{
    // Checked before parsing, so an oversized message costs no decoding work.
    if (bytes.size() > MaxMessageSize)
        return std::nullopt;
    Message message;
    const bool ok = Protobuf::parse(bytes, [&](const Protobuf::Field &field) {
        switch (field.number) {
        case 1: return field.wireType == 2 && decodeWantlist(field.bytes, message);
        case 2: // a 1.0.0 block: its identifier is version 0 of its hash
            // Bare and prefixed blocks go into the same list and count together towards the limit.
            if (field.wireType != 2 || message.blocks.size() >= MaxEntries)
                return false;
            message.blocks.append({Cid::forBlock(0, Codec::DagPb, field.bytes), field.bytes});
            return true;
        case 3: {
            if (field.wireType != 2 || message.blocks.size() >= MaxEntries)
                return false;
            const auto payload = decodePayload(field.bytes);
            if (!payload)
                return false;
            message.blocks.append(*payload);
            return true;
        }
        case 4: {
            if (field.wireType != 2 || message.presences.size() >= MaxEntries)
                return false;
            const auto presence = decodePresence(field.bytes);
            if (!presence)
                return false;
            message.presences.append(*presence);
            return true;
        }
        case 5: message.pendingBytes = std::int32_t(std::uint32_t(field.value)); return field.wireType == 0;
        default: return true;
        }
    });
    if (!ok)
        return std::nullopt;
    return message;
}

} // namespace IpfsNode::Bitswap
