#include "varint.h"

namespace IpfsNode {

void appendVarint(QByteArray &out, std::uint64_t value)
{
    while (value >= 0x80) {
        out.append(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
}

QByteArray varint(std::uint64_t value)
{
    QByteArray out;
    appendVarint(out, value);
    return out;
}

std::optional<std::uint64_t> readVarint(const QByteArray &in, qsizetype &pos)
{
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (pos >= in.size())
            return std::nullopt;
        const auto byte = std::uint8_t(in[pos++]);
        if (shift == 63 && byte > 1)
            return std::nullopt;
        value |= std::uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80)) {
            if (byte == 0 && shift > 0)
                return std::nullopt;
            return value;
        }
    }
    return std::nullopt;
}

} // namespace IpfsNode
