#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QString>

namespace Vorlet::WalletConnect {

// The client's Ed25519 identity towards the relay. Its 32-byte seed is a secret kept in the
// secret store; the relay sees only the public key, as a did:key in a signed token.
class RelayIdentity final
{
public:
    [[nodiscard]] static Result<RelayIdentity> generate();
    [[nodiscard]] static Result<RelayIdentity> fromSeed(const QByteArray &seed);

    const QByteArray &seed() const { return m_seed; }
    const QByteArray &publicKey() const { return m_publicKey; }
    // "did:key:z" + base58btc(0xed 0x01 + public key).
    QString did() const;

    // The compact EdDSA token the relay takes in its "auth" query item: base64url (no padding)
    // of the header {"alg":"EdDSA","typ":"JWT"}, of the claims {iss, sub, aud, iat, exp} in this
    // order, and of the signature over the first two joined by ".".
    [[nodiscard]] Result<QString> signJwt(const QString &subject, const QString &audience,
                                          qint64 issuedAt, qint64 ttlSeconds) const;

private:
    QByteArray m_seed;
    QByteArray m_publicKey;
};

// A JSON string literal as JavaScript's JSON.stringify writes it.
QString jsonStringLiteral(const QString &text);

} // namespace Vorlet::WalletConnect
