#pragma once

#include <platform/result.h>

#include <QByteArray>

#include <optional>

namespace IpfsNode {

// An ed25519 key pair with the key encodings of libp2p: protobuf key messages, peer ids and
// PKCS#8 PEM files.
class Ed25519Key
{
public:
    static Ed25519Key generate();
    static std::optional<Ed25519Key> fromSeed(const QByteArray &seed);
    // A serialized PrivateKey message (64-byte or legacy 96-byte ed25519 data).
    static Vorlet::Result<Ed25519Key> fromPrivateProtobuf(const QByteArray &message);

    QByteArray seed() const { return m_seed; }
    QByteArray publicKey() const { return m_public; }
    QByteArray privateProtobuf() const;
    QByteArray publicProtobuf() const;
    QByteArray pem() const;

    // The identity multihash of the public key message.
    QByteArray peerIdBytes() const;
    // "12D3KooW..." and "k51..." text forms.
    QByteArray peerIdBase58() const;
    QByteArray peerIdBase36() const;

    QByteArray sign(QByteArrayView message) const;

private:
    QByteArray m_seed;
    QByteArray m_public;
};

namespace PeerId {
// Peer id bytes from the base58 multihash or a libp2p-key CID in any supported base.
std::optional<QByteArray> parse(QByteArrayView text);
// The public key inlined in an ed25519 peer id.
std::optional<QByteArray> ed25519PublicKey(const QByteArray &peerIdBytes);
QByteArray toBase36(const QByteArray &peerIdBytes);
bool verify(const QByteArray &publicKey, QByteArrayView message, const QByteArray &signature);
} // namespace PeerId

} // namespace IpfsNode
