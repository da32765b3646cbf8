/*
 * Wraps OpenSSL's X25519, HMAC-SHA256 and ChaCha20-Poly1305 for use with Qt byte arrays. Failures
 * that a remote's input can cause come back as an empty optional, while a failure to generate a
 * key or encrypt ends the process. Encrypted data is laid out as ciphertext followed by the
 * 16-byte tag, and decryption expects the same.
 */
#include "noisecrypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>

namespace IpfsNode::P2p::NoiseCrypto {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PKeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char *bytes(QByteArrayView data)
{
    return reinterpret_cast<const unsigned char *>(data.data());
}

// Counter 258 (0x0102) puts 02 at index 4 and 01 at index 5, with the other bytes zero.
QByteArray nonceBytes(std::uint64_t counter)
{
    QByteArray nonce(12, '\0');
    for (int i = 0; i < 8; ++i)
        nonce[4 + i] = char((counter >> (8 * i)) & 0xff);
    return nonce;
}

} // namespace

KeyPair generateX25519()
{
    PKeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY *raw = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        qFatal("X25519 key generation failed");
    // Takes ownership of the key that keygen allocated, so it is freed on return.
    PKey key(raw, &EVP_PKEY_free);
    KeyPair pair;
    pair.privateKey = QByteArray(32, '\0');
    pair.publicKey = QByteArray(32, '\0');
    size_t length = 32;
    EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char *>(pair.privateKey.data()), &length);
    // The call treats `length` as buffer size on entry and bytes written on return, so it is set
    // again.
    length = 32;
    EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(pair.publicKey.data()), &length);
    return pair;
}

std::optional<QByteArray> x25519(const QByteArray &privateKey, const QByteArray &publicKey)
{
    // The calls below are told to read 32 bytes from bare pointers, so a shorter array would be
    // read past its end.
    if (privateKey.size() != 32 || publicKey.size() != 32)
        return std::nullopt;
    PKey ours(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(privateKey), 32), &EVP_PKEY_free);
    PKey theirs(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(publicKey), 32), &EVP_PKEY_free);
    if (!ours || !theirs)
        return std::nullopt;
    PKeyCtx ctx(EVP_PKEY_CTX_new(ours.get(), nullptr), &EVP_PKEY_CTX_free);
    QByteArray secret(32, '\0');
    size_t length = 32;
    // OpenSSL's derive fails when the shared secret is all zeros, which is how a low-order public
    // key gets refused.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), theirs.get()) != 1
        || EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(secret.data()), &length) != 1
        || length != 32)
        return std::nullopt;
    return secret;
}

QByteArray hmacSha256(const QByteArray &key, QByteArrayView data)
{
    QByteArray out(32, '\0');
    unsigned int length = 32;
    HMAC(EVP_sha256(), key.constData(), int(key.size()), bytes(data), size_t(data.size()),
         reinterpret_cast<unsigned char *>(out.data()), &length);
    return out;
}

// The key must hold 32 bytes, because OpenSSL gets only a pointer, and a nonce must not be used
// twice with the same key: repeating it exposes the relation between the two plaintexts and
// weakens the tag.
QByteArray encrypt(const QByteArray &key, std::uint64_t nonce, QByteArrayView ad, QByteArrayView plaintext)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const QByteArray iv = nonceBytes(nonce);
    QByteArray out(plaintext.size() + TagSize, '\0');
    auto *data = reinterpret_cast<unsigned char *>(out.data());
    int length = 0;
    int total = 0;
    // A null output buffer marks the input as associated data: covered by the tag but not part of
    // the result.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, bytes(key), bytes(iv)) == 1
              && (ad.isEmpty() || EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes(ad), int(ad.size())) == 1);
    // An empty plaintext skips this step and the result is the 16-byte tag alone.
    if (ok && !plaintext.isEmpty()) {
        ok = EVP_EncryptUpdate(ctx.get(), data, &length, bytes(plaintext), int(plaintext.size())) == 1;
        total = length;
    }
    // The tag exists only after the final call, so the order matters.
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), data + total, &length) == 1
         && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, TagSize, data + plaintext.size()) == 1;
    if (!ok)
        qFatal("ChaCha20-Poly1305 encryption failed");
    return out;
}

std::optional<QByteArray> decrypt(const QByteArray &key, std::uint64_t nonce, QByteArrayView ad,
                                  QByteArrayView ciphertext)
{
    if (ciphertext.size() < TagSize || key.size() != 32)
        return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    const QByteArray iv = nonceBytes(nonce);
    // A 48-byte input splits into 32 bytes of ciphertext and a tag starting at offset 32.
    const qsizetype size = ciphertext.size() - TagSize;
    QByteArray out(size, '\0');
    auto *data = reinterpret_cast<unsigned char *>(out.data());
    QByteArray tag = ciphertext.sliced(size).toByteArray();
    int length = 0;
    int total = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, bytes(key), bytes(iv)) == 1
              && (ad.isEmpty() || EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes(ad), int(ad.size())) == 1);
    if (ok && size > 0) {
        ok = EVP_DecryptUpdate(ctx.get(), data, &length, bytes(ciphertext), int(size)) == 1;
        total = length;
    }
    // The tag is compared in the final call, so it has to be set before it. Until then `out` holds
    // unauthenticated plaintext, which is why a mismatch returns nothing of it.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, TagSize, tag.data()) == 1
         && EVP_DecryptFinal_ex(ctx.get(), data + total, &length) == 1;
    if (!ok)
        return std::nullopt;
    return out;
}

} // namespace IpfsNode::P2p::NoiseCrypto
