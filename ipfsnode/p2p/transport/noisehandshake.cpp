/*
 * Runs the three-message Noise XX exchange, with the caller carrying the messages. Everything sent
 * or received is folded into a running hash, and each Diffie-Hellman result into a chaining key
 * that yields the next cipher key, so both sides must perform the same steps in the same order.
 * The identity payload ties the remote's Noise key to its peer id. After the third message the
 * chaining key is split into two transport keys; a failed step ends the handshake for good.
 */
#include "noisehandshake.h"

#include "noisepayload.h"

#include <formats/cid.h>

namespace IpfsNode::P2p {

namespace {

constexpr qsizetype KeySize = 32;

// Noise's HKDF with two outputs.
std::pair<QByteArray, QByteArray> hkdf(const QByteArray &chainingKey, QByteArrayView input)
{
    // The first HMAC condenses the input into a temporary key; the outputs are then chained, the
    // second being computed over the first plus a counter byte.
    const QByteArray temp = NoiseCrypto::hmacSha256(chainingKey, input);
    const QByteArray first = NoiseCrypto::hmacSha256(temp, QByteArray(1, '\x01'));
    const QByteArray second = NoiseCrypto::hmacSha256(temp, QByteArray(first + QByteArray(1, '\x02')));
    return {first, second};
}

} // namespace

NoiseHandshake::NoiseHandshake(const IdentityKey &identity, bool initiator)
    : m_identity(identity), m_initiator(initiator), m_static(NoiseCrypto::generateX25519()),
      m_ephemeral(NoiseCrypto::generateX25519())
{
    // The protocol name is exactly 32 bytes, so it is the initial hash itself.
    m_h = QByteArray("Noise_XX_25519_ChaChaPoly_SHA256");
    m_ck = m_h;
    mixHash({}); // empty prologue
}

void NoiseHandshake::mixHash(QByteArrayView data)
{
    m_h = sha256(QByteArray(m_h + data.toByteArray()));
}

// Takes the optional straight from x25519, so a refused public key fails here with the state
// unchanged. The nonce counter restarts because the cipher key is new.
bool NoiseHandshake::mixKey(const std::optional<QByteArray> &secret)
{
    if (!secret)
        return false;
    auto [ck, k] = hkdf(m_ck, *secret);
    m_ck = ck;
    m_k = k;
    m_n = 0;
    return true;
}

// Until the first mixKey there is no cipher key and the data goes out in the clear, though it is
// still hashed. Later the hash so far serves as associated data, so a differing transcript makes
// decryption fail.
QByteArray NoiseHandshake::encryptAndHash(QByteArrayView plaintext)
{
    QByteArray out = m_k.isEmpty() ? plaintext.toByteArray() : NoiseCrypto::encrypt(m_k, m_n++, m_h, plaintext);
    mixHash(out);
    return out;
}

std::optional<QByteArray> NoiseHandshake::decryptAndHash(QByteArrayView ciphertext)
{
    std::optional<QByteArray> out = ciphertext.toByteArray();
    if (!m_k.isEmpty())
        out = NoiseCrypto::decrypt(m_k, m_n++, m_h, ciphertext);
    // The hash takes in the ciphertext only after decryption, since the sender's tag was made over
    // the hash before it.
    if (out)
        mixHash(ciphertext);
    return out;
}

QByteArray NoiseHandshake::payload() const
{
    NoisePayload payload;
    payload.identityKey = m_identity.publicProtobuf();
    payload.identitySignature = m_identity.sign(NoisePayload::signedText(m_static.publicKey));
    return payload.encode();
}

bool NoiseHandshake::acceptPayload(const std::optional<QByteArray> &message)
{
    const auto decoded = message ? NoisePayload::decode(*message) : std::nullopt;
    // The signature is checked against m_remoteStatic, so that must be set before this is called.
    const auto peerId = decoded ? decoded->verifiedPeerId(m_remoteStatic) : std::nullopt;
    if (!peerId)
        return false;
    m_remotePeerId = *peerId;
    return true;
}

void NoiseHandshake::split()
{
    auto [first, second] = hkdf(m_ck, {});
    // The keys are crossed, so what one side sends with is what the other receives with.
    m_sendKey = m_initiator ? first : second;
    m_receiveKey = m_initiator ? second : first;
    m_k.clear();
}

QByteArray NoiseHandshake::writeMessage()
{
    QByteArray out;
    // An empty array means failure or the wrong turn; a real message is never empty, as the first
    // already has 32 bytes.
    if (m_failed || !writesNext() || isFinished())
        return out;
    if (m_step == 0) {
        // -> e
        out = m_ephemeral.publicKey;
        mixHash(out);
        out += encryptAndHash({});
    } else if (m_step == 1) {
        // <- e, ee, s, es
        out = m_ephemeral.publicKey;
        mixHash(out);
        // After a failed mix the remaining steps still run, but their output is thrown away below.
        m_failed = !mixKey(NoiseCrypto::x25519(m_ephemeral.privateKey, m_remoteEphemeral));
        out += encryptAndHash(m_static.publicKey);
        m_failed = m_failed || !mixKey(NoiseCrypto::x25519(m_static.privateKey, m_remoteEphemeral));
        out += encryptAndHash(payload());
    } else {
        // -> s, se
        out = encryptAndHash(m_static.publicKey);
        m_failed = !mixKey(NoiseCrypto::x25519(m_static.privateKey, m_remoteEphemeral));
        out += encryptAndHash(payload());
        split();
    }
    if (m_failed)
        return {};
    ++m_step;
    return out;
}

bool NoiseHandshake::readMessage(const QByteArray &message)
{
    // A message out of turn or too long also ends the handshake: the assignment sets the flag and
    // makes the result false.
    if (m_failed || writesNext() || isFinished() || message.size() > MaxMessage)
        return !(m_failed = true);
    bool ok = false;
    if (m_step == 0) {
        ok = message.size() >= KeySize;
        if (ok) {
            m_remoteEphemeral = message.left(KeySize);
            mixHash(m_remoteEphemeral);
            // Whatever follows the key is unencrypted here; it is hashed to match the sender and
            // otherwise ignored.
            ok = decryptAndHash(message.mid(KeySize)).has_value();
        }
    } else if (m_step == 1) {
        // At least 96 bytes: a 32-byte ephemeral key, the static key with its tag (48) and the
        // payload's tag (16).
        ok = message.size() >= KeySize + KeySize + 2 * NoiseCrypto::TagSize;
        if (ok) {
            m_remoteEphemeral = message.left(KeySize);
            mixHash(m_remoteEphemeral);
            ok = mixKey(NoiseCrypto::x25519(m_ephemeral.privateKey, m_remoteEphemeral));
        }
        const auto remoteStatic = ok ? decryptAndHash(message.mid(KeySize, KeySize + NoiseCrypto::TagSize)) : std::nullopt;
        ok = remoteStatic.has_value();
        if (ok) {
            m_remoteStatic = *remoteStatic;
            ok = mixKey(NoiseCrypto::x25519(m_ephemeral.privateKey, m_remoteStatic))
                 && acceptPayload(decryptAndHash(message.mid(2 * KeySize + NoiseCrypto::TagSize)));
        }
    } else {
        // At least 64 bytes: the encrypted static key (48) and the payload's tag (16).
        ok = message.size() >= KeySize + 2 * NoiseCrypto::TagSize;
        const auto remoteStatic = ok ? decryptAndHash(message.left(KeySize + NoiseCrypto::TagSize)) : std::nullopt;
        ok = remoteStatic.has_value();
        if (ok) {
            m_remoteStatic = *remoteStatic;
            ok = mixKey(NoiseCrypto::x25519(m_ephemeral.privateKey, m_remoteStatic))
                 && acceptPayload(decryptAndHash(message.mid(KeySize + NoiseCrypto::TagSize)));
        }
        if (ok)
            split();
    }
    if (!ok) {
        m_failed = true;
        return false;
    }
    ++m_step;
    return true;
}

} // namespace IpfsNode::P2p
