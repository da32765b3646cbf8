#pragma once

#include "noisecrypto.h"

#include <keys/identitykey.h>

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace IpfsNode::P2p {

// The Noise XX handshake (Noise_XX_25519_ChaChaPoly_SHA256) with the libp2p identity payload,
// as a state machine without I/O: the initiator writes message 1, reads 2 and writes 3; the
// responder reads 1, writes 2 and reads 3.
class NoiseHandshake final
{
public:
    NoiseHandshake(const IdentityKey &identity, bool initiator);

    bool isInitiator() const { return m_initiator; }
    bool isFinished() const { return m_step == 3; }
    // Whether the next step is ours to write.
    bool writesNext() const { return m_initiator ? m_step != 1 : m_step == 1; }

    QByteArray writeMessage();
    // False for a message that is malformed, fails its tag, or carries an identity whose
    // signature does not hold; the handshake is then over.
    bool readMessage(const QByteArray &message);

    // Set once the remote's payload was read and verified.
    QByteArray remotePeerId() const { return m_remotePeerId; }
    // The transport keys, valid once finished.
    QByteArray sendKey() const { return m_sendKey; }
    QByteArray receiveKey() const { return m_receiveKey; }

    static constexpr qsizetype MaxMessage = 65535;

private:
    void mixHash(QByteArrayView data);
    bool mixKey(const std::optional<QByteArray> &secret);
    QByteArray encryptAndHash(QByteArrayView plaintext);
    std::optional<QByteArray> decryptAndHash(QByteArrayView ciphertext);
    QByteArray payload() const;
    bool acceptPayload(const std::optional<QByteArray> &payload);
    void split();

    IdentityKey m_identity;
    bool m_initiator;
    int m_step = 0;
    bool m_failed = false;
    NoiseCrypto::KeyPair m_static;
    NoiseCrypto::KeyPair m_ephemeral;
    QByteArray m_remoteStatic;
    QByteArray m_remoteEphemeral;
    QByteArray m_h;
    QByteArray m_ck;
    QByteArray m_k;
    std::uint64_t m_n = 0;
    QByteArray m_remotePeerId;
    QByteArray m_sendKey;
    QByteArray m_receiveKey;
};

} // namespace IpfsNode::P2p
