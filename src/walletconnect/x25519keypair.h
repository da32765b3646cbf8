#pragma once

#include <platform/result.h>

#include <QByteArray>

namespace Vorlet::WalletConnect {

// An X25519 key pair for the protocol's key agreement. The private key is a secret: it goes
// only to the secret store and is never printed.
class X25519KeyPair final
{
public:
    [[nodiscard]] static Result<X25519KeyPair> generate();
    [[nodiscard]] static Result<X25519KeyPair> fromPrivateKey(const QByteArray &privateKey);

    const QByteArray &privateKey() const { return m_privateKey; }
    const QByteArray &publicKey() const { return m_publicKey; }

    // The raw X25519 shared secret with a peer's 32-byte public key.
    [[nodiscard]] Result<QByteArray> sharedSecret(const QByteArray &peerPublicKey) const;
    // The symmetric key both sides derive: HKDF-SHA256 over the shared secret, 32 bytes.
    [[nodiscard]] Result<QByteArray> deriveSymKey(const QByteArray &peerPublicKey) const;

private:
    QByteArray m_privateKey;
    QByteArray m_publicKey;
};

} // namespace Vorlet::WalletConnect
