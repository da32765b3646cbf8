/*
 * Cuts length-prefixed messages off the front of a buffer and builds them, leaving the buffer
 * itself untouched so that an incomplete frame can be tried again with more bytes.
 */
#include "lengthprefix.h"

#include <formats/varint.h>

namespace IpfsNode::P2p::LengthPrefix {

Frame take(const QByteArray &buffer, qsizetype maxSize)
{
    Frame frame;
    qsizetype end = 0;
    // Looks for the prefix's last byte, the one with its top bit clear, so a cut-off prefix is not
    // mistaken for a bad one.
    while (end < buffer.size() && end < 10 && (uchar(buffer[end]) & 0x80))
        ++end;
    if (end == buffer.size())
        return frame; // the length itself is not complete yet
    if (end >= 10) {
        frame.state = State::Invalid;
        return frame;
    }
    qsizetype pos = 0;
    const auto length = readVarint(buffer, pos);
    if (!length || *length > std::uint64_t(maxSize)) {
        frame.state = State::Invalid;
        return frame;
    }
    if (buffer.size() - pos < qsizetype(*length))
        return frame;
    frame.state = State::Complete;
    frame.body = buffer.mid(pos, qsizetype(*length));
    // For a 300-byte body the prefix takes 2 bytes, so `consumed` is 302.
    frame.consumed = pos + qsizetype(*length);
    return frame;
}

QByteArray encode(QByteArrayView body)
{
    QByteArray out = varint(std::uint64_t(body.size()));
    out.append(body);
    return out;
}

} // namespace IpfsNode::P2p::LengthPrefix
