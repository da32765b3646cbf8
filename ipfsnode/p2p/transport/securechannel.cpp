/*
 * Turns a raw byte stream into an encrypted one. establish trades handshake messages until both
 * keys exist, then builds a channel whose readSome and write carry each payload in length-prefixed
 * encrypted frames. Bytes read beyond the last handshake frame pass on in the same buffer, so data
 * the peer sent early is kept. Each direction has its own key and a nonce that goes up by one a
 * frame, so frames must be decrypted in the order they were encrypted.
 */
#include "securechannel.h"

#include "noisecrypto.h"
#include "noisehandshake.h"

namespace IpfsNode::P2p {

namespace NoiseFrame {

std::optional<std::pair<QByteArray, qsizetype>> take(const QByteArray &buffer)
{
    if (buffer.size() < 2)
        return std::nullopt;
    // Bytes 0x01 0x02 give 1 << 8 | 2 = 258; uchar keeps bytes from 0x80 up from turning negative.
    const qsizetype length = qsizetype(uchar(buffer[0])) << 8 | uchar(buffer[1]);
    if (buffer.size() < 2 + length)
        return std::nullopt;
    return std::make_pair(buffer.mid(2, length), 2 + length);
}

QByteArray encode(QByteArrayView body)
{
    // A longer body would lose its high bits in the 2-byte length, and the reader would cut the
    // frames wrongly.
    Q_ASSERT(body.size() <= SecureChannel::MaxFrame);
    QByteArray out;
    out.reserve(body.size() + 2);
    out.append(char(body.size() >> 8));
    out.append(char(body.size() & 0xff));
    out.append(body);
    return out;
}

} // namespace NoiseFrame

namespace {

std::optional<QByteArray> readFrame(ByteStream &raw, QByteArray &buffer, Deadline deadline)
{
    for (;;) {
        if (auto frame = NoiseFrame::take(buffer)) {
            buffer.remove(0, frame->second);
            return frame->first;
        }
        const auto more = raw.readSome(deadline);
        if (!more)
            return std::nullopt;
        buffer.append(*more);
    }
}

} // namespace

std::unique_ptr<SecureChannel> SecureChannel::establish(std::shared_ptr<ByteStream> raw, QByteArray buffered,
                                                        const IdentityKey &identity, bool initiator,
                                                        const QByteArray &expectedPeer, Deadline deadline)
{
    NoiseHandshake handshake(identity, initiator);
    while (!handshake.isFinished()) {
        if (handshake.writesNext()) {
            const QByteArray message = handshake.writeMessage();
            if (message.isEmpty() || !raw->write(NoiseFrame::encode(message), deadline))
                return nullptr;
        } else {
            const auto message = readFrame(*raw, buffered, deadline);
            if (!message || !handshake.readMessage(*message))
                return nullptr;
            // Tested before the next handshake message is written, so a dialler goes no further
            // with a peer it did not ask for.
            if (initiator && !expectedPeer.isEmpty() && handshake.remotePeerId() != expectedPeer)
                return nullptr;
        }
    }
    auto channel = std::make_unique<SecureChannel>(std::move(raw), handshake.sendKey(), handshake.receiveKey(), buffered);
    channel->m_remotePeerId = handshake.remotePeerId();
    return channel;
}

SecureChannel::SecureChannel(std::shared_ptr<ByteStream> raw, QByteArray sendKey, QByteArray receiveKey,
                             QByteArray buffered)
    : m_raw(std::move(raw)), m_sendKey(std::move(sendKey)), m_receiveKey(std::move(receiveKey)), m_buffer(std::move(buffered))
{
}

std::optional<QByteArray> SecureChannel::readSome(Deadline deadline)
{
    while (!m_broken) {
        const auto frame = readFrame(*m_raw, m_buffer, deadline);
        if (!frame)
            return std::nullopt;
        auto plaintext = NoiseCrypto::decrypt(m_receiveKey, m_receiveNonce++, {}, *frame);
        if (!plaintext) {
            m_broken = true; // a forged or garbled frame ends the channel
            return std::nullopt;
        }
        // An empty plaintext carries nothing for the caller, so the loop goes on to the next frame
        // under the same deadline.
        if (!plaintext->isEmpty())
            return plaintext;
    }
    return std::nullopt;
}

bool SecureChannel::write(QByteArrayView data, Deadline deadline)
{
    // The tag counts towards the frame: with its 16 bytes, 65519 are left for data, and 100000
    // bytes go out as 65519 and 34481.
    constexpr qsizetype MaxPlaintext = MaxFrame - NoiseCrypto::TagSize;
    // Held over both encryption and the raw write: frames leaving out of nonce order would fail to
    // decrypt at the peer.
    std::lock_guard lock(m_writeLock);
    QByteArray out;
    for (qsizetype at = 0; at < data.size(); at += MaxPlaintext)
        out += NoiseFrame::encode(NoiseCrypto::encrypt(m_sendKey, m_sendNonce++, {}, data.sliced(at, std::min(MaxPlaintext, data.size() - at))));
    return m_raw->write(out, deadline);
}

} // namespace IpfsNode::P2p
