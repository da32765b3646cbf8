#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace IpfsNode {

// A peer's public identity key as libp2p sends it (a PublicKey message: type and key data), of
// any of the four kinds peers use: Ed25519, RSA (2048 to 8192 bits, DER PKIX), secp256k1
// (a SEC1 point) and ECDSA (DER PKIX, P-256/384/521). Its peer id is the message itself in an
// identity multihash when that is at most 42 bytes long, else its sha2-256 multihash.
class PublicKey
{
public:
    enum class Type { Rsa = 0, Ed25519 = 1, Secp256k1 = 2, Ecdsa = 3 };

    // Longest key message taken from outside: an 8192-bit RSA key is about 1.1 KB.
    static constexpr qsizetype MaxMessageSize = 2048;

    // The key data must parse as a key of its type; the message is bounded in size.
    static Vorlet::Result<PublicKey> fromProtobuf(QByteArrayView message);
    // The key an identity-multihash peer id carries; none for a hashed id or a broken one.
    static std::optional<PublicKey> fromPeerId(const QByteArray &peerIdBytes);

    Type type() const { return m_type; }
    QByteArray data() const { return m_data; }
    // The message with its two fields in order, as every implementation writes it.
    QByteArray protobuf() const;
    QByteArray peerIdBytes() const;

    // Ed25519 signs the message itself; the others sign its SHA-256 digest (RSA with PKCS #1
    // v1.5, secp256k1 and ECDSA with DER signatures; secp256k1 takes either form of S).
    bool verify(QByteArrayView message, QByteArrayView signature) const;

private:
    PublicKey(Type type, QByteArray data) : m_type(type), m_data(std::move(data)) {}

    Type m_type = Type::Ed25519;
    QByteArray m_data;
};

} // namespace IpfsNode
