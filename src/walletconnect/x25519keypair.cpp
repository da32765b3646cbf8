/*
 * Creates X25519 key pairs and turns a pair and a peer's public key into a 32-byte symmetric key,
 * with OpenSSL doing the curve work. Both ways of making a pair go through fromPrivateKey, which
 * computes the public half, so the two halves match. Failures come back as an Invalid error with a
 * short detail that holds no key bytes.
 */
#include "x25519keypair.h"

#include "cryptobytes.h"

#include "opensslhandles.h"

#include <openssl/evp.h>

using namespace Qt::StringLiterals;

namespace Vorlet::WalletConnect {

static tl::unexpected<Error> keyError(const QString &what)
{
    return fail(ErrorCode::Invalid, u"The wallet connection key is not usable."_s, what);
}

Result<X25519KeyPair> X25519KeyPair::generate()
{
    // Any 32 bytes serve as an X25519 private key, so random ones need no further test.
    return fromPrivateKey(CryptoBytes::random(32));
}

Result<X25519KeyPair> X25519KeyPair::fromPrivateKey(const QByteArray &privateKey)
{
    if (privateKey.size() != 32)
        return keyError(u"private key is not 32 bytes"_s);
    PKey key(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char *>(privateKey.data()),
        size_t(privateKey.size())));
    QByteArray publicKey(32, '\0');
    size_t length = size_t(publicKey.size());
    // The length goes in as the buffer's size and comes back as the bytes written, so both the
    // return code and the count are checked before a pair is filled.
    if (!key
        || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(publicKey.data()),
                                       &length)
               != 1
        || length != 32)
        return keyError(u"public key not derived"_s);
    X25519KeyPair pair;
    pair.m_privateKey = privateKey;
    pair.m_publicKey = publicKey;
    return pair;
}

Result<QByteArray> X25519KeyPair::sharedSecret(const QByteArray &peerPublicKey) const
{
    if (peerPublicKey.size() != 32)
        return keyError(u"peer public key is not 32 bytes"_s);
    // A default-constructed pair has an empty private key; OpenSSL then returns no key and the
    // call ends in "key not loaded".
    PKey own(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char *>(m_privateKey.data()),
        size_t(m_privateKey.size())));
    PKey peer(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char *>(peerPublicKey.data()),
        size_t(peerPublicKey.size())));
    if (!own || !peer)
        return keyError(u"key not loaded"_s);
    PKeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    QByteArray secret(32, '\0');
    size_t length = size_t(secret.size());
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1
        || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1
        || EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(secret.data()), &length) != 1
        || length != 32)
        return keyError(u"key agreement failed"_s);
    return secret;
}

Result<QByteArray> X25519KeyPair::deriveSymKey(const QByteArray &peerPublicKey) const
{
    auto secret = sharedSecret(peerPublicKey);
    if (!secret)
        return fail(secret.error());
    // The raw agreement output is not uniformly random, so it passes through HKDF before it serves
    // as a key.
    const QByteArray symKey = CryptoBytes::hkdfSha256(*secret, {}, {}, 32);
    if (symKey.size() != 32)
        return keyError(u"key derivation failed"_s);
    return symKey;
}

} // namespace Vorlet::WalletConnect
