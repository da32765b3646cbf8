#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace IpfsNode::P2p::NoiseCrypto {

// The primitives of Noise_XX_25519_ChaChaPoly_SHA256, on OpenSSL.

struct KeyPair
{
    QByteArray privateKey; // 32 bytes
    QByteArray publicKey;  // 32 bytes
};

KeyPair generateX25519();
// The shared secret of our private key and their public key; none for a low-order point.
std::optional<QByteArray> x25519(const QByteArray &privateKey, const QByteArray &publicKey);

QByteArray hmacSha256(const QByteArray &key, QByteArrayView data);

// ChaCha20-Poly1305 with Noise's nonce (four zero bytes, then the counter little-endian).
QByteArray encrypt(const QByteArray &key, std::uint64_t nonce, QByteArrayView ad, QByteArrayView plaintext);
// None when the tag does not match or the input is shorter than a tag.
std::optional<QByteArray> decrypt(const QByteArray &key, std::uint64_t nonce, QByteArrayView ad,
                                  QByteArrayView ciphertext);

constexpr int TagSize = 16;

} // namespace IpfsNode::P2p::NoiseCrypto
