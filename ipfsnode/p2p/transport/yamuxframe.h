#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace IpfsNode::P2p {

// The 12-byte header of a Yamux frame: version 0, type, flags, stream id and length, big-endian.
struct YamuxFrame
{
    enum Type : std::uint8_t { Data = 0, WindowUpdate = 1, Ping = 2, GoAway = 3 };
    enum Flag : std::uint16_t { Syn = 1, Ack = 2, Fin = 4, Rst = 8 };
    enum GoAwayCode : std::uint32_t { Normal = 0, ProtocolError = 1, InternalError = 2 };

    static constexpr qsizetype HeaderSize = 12;
    static constexpr std::uint32_t InitialWindow = 256 * 1024;

    std::uint8_t type = Data;
    std::uint16_t flags = 0;
    std::uint32_t streamId = 0;
    std::uint32_t length = 0;

    QByteArray encode() const;
    // None for a header shorter than 12 bytes, of another version or of an unknown type.
    static std::optional<YamuxFrame> decode(QByteArrayView header);

    bool has(Flag flag) const { return (flags & flag) != 0; }
};

} // namespace IpfsNode::P2p
