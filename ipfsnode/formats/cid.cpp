/*
 * Makes content identifiers from blocks and converts them between binary and text. A block is
 * hashed into a multihash, and forBlock joins that to a version and codec. In the other direction
 * parse strips the text encoding and hands the bytes to fromBytes, which decides the version and
 * checks the layout. Failures on the way in come back as nullopt.
 */
#include "cid.h"

#include "multibase.h"
#include "varint.h"

#include <openssl/sha.h>

namespace IpfsNode {

QByteArray sha256(QByteArrayView data)
{
    QByteArray digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char *>(data.data()), size_t(data.size()),
           reinterpret_cast<unsigned char *>(digest.data()));
    return digest;
}

QByteArray sha256Multihash(QByteArrayView data)
{
    return QByteArray("\x12\x20", 2) + sha256(data);
}

Cid Cid::forBlock(int version, std::uint64_t codec, QByteArrayView block)
{
    // Version 0 has no place for a codec, so the caller's is replaced by dag-pb.
    return Cid{version, version == 0 ? Codec::DagPb : codec, sha256Multihash(block)};
}

namespace {

// A multihash is code, length and exactly that many digest bytes.
bool validMultihash(const QByteArray &mh)
{
    qsizetype pos = 0;
    const auto code = readVarint(mh, pos);
    const auto length = readVarint(mh, pos);
    // Reading both varints has moved pos to the digest, so a short digest and trailing bytes are
    // both refused.
    return code && length && *length == std::uint64_t(mh.size() - pos);
}

} // namespace

std::optional<Cid> Cid::fromBytes(const QByteArray &bytes)
{
    // 0x12 is sha2-256 and 0x20 its 32-byte length, 34 bytes in total. A version 1 identifier
    // starts with 1, so the two cannot be confused.
    if (bytes.size() == 34 && bytes[0] == 0x12 && bytes[1] == 0x20)
        return Cid{0, Codec::DagPb, bytes};
    qsizetype pos = 0;
    const auto version = readVarint(bytes, pos);
    if (!version || *version != 1)
        return std::nullopt;
    const auto codec = readVarint(bytes, pos);
    if (!codec)
        return std::nullopt;
    QByteArray mh = bytes.mid(pos);
    if (!validMultihash(mh))
        return std::nullopt;
    return Cid{1, *codec, mh};
}

std::optional<Cid> Cid::parse(QByteArrayView text)
{
    if (text.size() == 46 && text.startsWith("Qm")) {
        const auto bytes = base58Decode(text);
        if (!bytes || bytes->size() != 34)
            return std::nullopt;
        return fromBytes(*bytes);
    }
    const auto bytes = multibaseDecode(text);
    // Without the test for 1, fromBytes would also take a version 0 multihash wrapped in
    // multibase.
    if (!bytes || bytes->isEmpty() || (*bytes)[0] != 1)
        return std::nullopt;
    return fromBytes(*bytes);
}

QByteArray Cid::bytes() const
{
    if (version == 0)
        return multihash;
    QByteArray out;
    appendVarint(out, 1);
    appendVarint(out, codec);
    return out + multihash;
}

QByteArray Cid::toText() const
{
    if (version == 0)
        return base58Encode(multihash);
    return 'b' + base32Encode(bytes());
}

} // namespace IpfsNode
