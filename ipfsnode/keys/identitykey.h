#pragma once

#include "ed25519key.h"
#include "publickey.h"
#include "rsakey.h"

#include <platform/result.h>

#include <QByteArray>
#include <QString>

#include <variant>

namespace IpfsNode {

// A private identity key of any kind this node can sign with (Ed25519 or RSA): the node's own
// identity, a keystore key or an IPNS name's key. It signs, and gives its public key message,
// its peer id and the libp2p private key message and PKCS #8 PEM forms.
class IdentityKey
{
public:
    IdentityKey(Ed25519Key key); // NOLINT(google-explicit-constructor): every Ed25519 key is one
    IdentityKey(RsaKey key);     // NOLINT(google-explicit-constructor)

    // A new RSA key of `bits` as given on a command line; empty means RsaKey::DefaultBits.
    static Vorlet::Result<IdentityKey> generateRsa(const QString &bits);
    // A serialized PrivateKey message: Ed25519 (64 or legacy 96 bytes) or RSA (PKCS #1 DER).
    static Vorlet::Result<IdentityKey> fromPrivateProtobuf(const QByteArray &message);
    // A PEM block of type "PRIVATE KEY" holding PKCS #8 DER.
    static Vorlet::Result<IdentityKey> fromPem(const QByteArray &pem);

    PublicKey::Type type() const;
    QByteArray privateProtobuf() const;
    QByteArray publicProtobuf() const { return m_publicProtobuf; }
    QByteArray pem() const;

    // An identity multihash of the public key message for Ed25519, its sha2-256 for RSA.
    QByteArray peerIdBytes() const { return m_peerId; }
    // "12D3KooW…"/"Qm…" and "k51…"/"k2k4r8…" text forms.
    QByteArray peerIdBase58() const;
    QByteArray peerIdBase36() const;

    QByteArray sign(QByteArrayView message) const;

private:
    std::variant<Ed25519Key, RsaKey> m_key;
    QByteArray m_publicProtobuf;
    QByteArray m_peerId;
};

} // namespace IpfsNode
