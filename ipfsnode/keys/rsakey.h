#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QByteArrayView>

namespace IpfsNode {

// An RSA private key as libp2p keeps it: PKCS #1 DER in the private key message, DER PKIX as
// the public key data, PKCS #8 DER in PEM exports. Signatures are PKCS #1 v1.5 over SHA-256.
// Only the DER forms are kept: each signature parses the key afresh, so no OpenSSL key object
// is ever shared between threads.
class RsaKey
{
public:
    static constexpr int DefaultBits = 2048;
    static constexpr int MinBits = 2048;
    static constexpr int MaxBits = 8192;

    static Vorlet::Result<RsaKey> generate(int bits);
    // The key must be whole (nothing after it), consistent and of MinBits to MaxBits.
    static Vorlet::Result<RsaKey> fromPkcs1(QByteArrayView der);
    static Vorlet::Result<RsaKey> fromPkcs8(QByteArrayView der);

    int bits() const { return m_bits; }
    QByteArray pkcs1() const { return m_pkcs1; }
    QByteArray pkcs8() const;
    QByteArray publicPkix() const { return m_pkix; }

    QByteArray sign(QByteArrayView message) const;

private:
    RsaKey() = default;

    QByteArray m_pkcs1;
    QByteArray m_pkix;
    int m_bits = 0;
};

} // namespace IpfsNode
