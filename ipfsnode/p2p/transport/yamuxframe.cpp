/*
 * Converts between a frame's fields and its 12-byte wire header, each field at a fixed offset with
 * its most significant byte first.
 */
#include "yamuxframe.h"

namespace IpfsNode::P2p {

namespace {

void appendBigEndian(QByteArray &out, std::uint32_t value, int bytes)
{
    // For 0x0102 in 2 bytes the shifts are 8 and 0, which append 0x01 and then 0x02.
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

std::uint32_t readBigEndian(QByteArrayView in, qsizetype at, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | uchar(in[at + i]);
    return value;
}

} // namespace

QByteArray YamuxFrame::encode() const
{
    QByteArray out;
    out.reserve(HeaderSize);
    out.append('\0');
    out.append(char(type));
    appendBigEndian(out, flags, 2);
    appendBigEndian(out, streamId, 4);
    appendBigEndian(out, length, 4);
    return out;
}

std::optional<YamuxFrame> YamuxFrame::decode(QByteArrayView header)
{
    // The size is tested first, so the bytes after it exist when read; uchar keeps a type from
    // 0x80 up from passing as negative.
    if (header.size() < HeaderSize || header[0] != 0 || uchar(header[1]) > GoAway)
        return std::nullopt;
    YamuxFrame frame;
    frame.type = std::uint8_t(header[1]);
    frame.flags = std::uint16_t(readBigEndian(header, 2, 2));
    frame.streamId = readBigEndian(header, 4, 4);
    frame.length = readBigEndian(header, 8, 4);
    return frame;
}

} // namespace IpfsNode::P2p
