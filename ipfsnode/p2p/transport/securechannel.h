#pragma once

#include "bytestream.h"

#include <keys/identitykey.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace IpfsNode::P2p {

// A Noise-secured channel over a byte stream: every message a 2-byte big-endian length and a
// ChaCha20-Poly1305 ciphertext. Writes may come from any thread; one thread reads. The channel
// shares ownership of the stream below it, so it never outlives what it writes to.
class SecureChannel final : public ByteStream
{
public:
    // Runs the handshake over `raw` (whose first bytes may already be in `buffered`). When
    // dialling, `expectedPeer` (if not empty) must be the id the remote proves.
    static std::unique_ptr<SecureChannel> establish(std::shared_ptr<ByteStream> raw, QByteArray buffered, const IdentityKey &identity,
                                                    bool initiator, const QByteArray &expectedPeer,
                                                    Deadline deadline);

    SecureChannel(std::shared_ptr<ByteStream> raw, QByteArray sendKey, QByteArray receiveKey, QByteArray buffered);

    std::optional<QByteArray> readSome(Deadline deadline) override;
    bool write(QByteArrayView data, Deadline deadline) override;

    QByteArray remotePeerId() const { return m_remotePeerId; }

    static constexpr qsizetype MaxFrame = 65535;

private:
    const std::shared_ptr<ByteStream> m_raw;
    QByteArray m_sendKey;
    QByteArray m_receiveKey;
    std::uint64_t m_sendNonce = 0;
    std::uint64_t m_receiveNonce = 0;
    QByteArray m_buffer;
    bool m_broken = false;
    std::mutex m_writeLock;
    QByteArray m_remotePeerId;
};

// The 2-byte big-endian length frames of Noise messages.
namespace NoiseFrame {
// The body of the first whole frame and the bytes it took; none while incomplete.
std::optional<std::pair<QByteArray, qsizetype>> take(const QByteArray &buffer);
QByteArray encode(QByteArrayView body);
} // namespace NoiseFrame

} // namespace IpfsNode::P2p
