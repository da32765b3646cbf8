#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace IpfsNode {

namespace Codec {
inline constexpr std::uint64_t Identity = 0x00;
inline constexpr std::uint64_t Sha2_256 = 0x12;
inline constexpr std::uint64_t Raw = 0x55;
inline constexpr std::uint64_t DagPb = 0x70;
inline constexpr std::uint64_t DagCbor = 0x71;
inline constexpr std::uint64_t Libp2pKey = 0x72;
} // namespace Codec

QByteArray sha256(QByteArrayView data);
QByteArray sha256Multihash(QByteArrayView data);

// A content identifier: version 0 (a bare sha2-256 multihash, dag-pb) or version 1.
struct Cid
{
    int version = 1;
    std::uint64_t codec = Codec::DagPb;
    QByteArray multihash;

    static Cid forBlock(int version, std::uint64_t codec, QByteArrayView block);
    static std::optional<Cid> fromBytes(const QByteArray &bytes);
    // Parses the text forms: 46-character "Qm..." base58 for version 0, multibase otherwise.
    static std::optional<Cid> parse(QByteArrayView text);

    QByteArray bytes() const;
    // The node's default text: base58 for version 0, base32 for version 1.
    QByteArray toText() const;
    QString toString() const { return QString::fromLatin1(toText()); }
    Cid toV1() const { return Cid{1, codec, multihash}; }

    friend bool operator==(const Cid &, const Cid &) = default;
};

} // namespace IpfsNode
