/*
 * Converts between integers and varints of 7-bit groups, lowest group first, where a set top bit
 * announces another byte. Both directions stop at four bytes.
 */
#include "varuint.h"

namespace Vorlet::Namewell::VarUInt {

std::optional<std::pair<quint32, qsizetype>> decode(QByteArrayView bytes, qsizetype offset)
{
    if (offset < 0 || offset >= bytes.size())
        return std::nullopt;
    quint32 value = 0;
    for (int k = 0; k < 4; ++k) {
        const qsizetype j = offset + k;
        const auto byte = static_cast<unsigned char>(bytes[j]);
        // A zero byte after the first adds nothing, so 0x80 0x00 is refused as a longer spelling
        // of 0.
        if (k > 0 && byte == 0)
            return std::nullopt;
        value += quint32(byte & 0x7f) << (7 * k);
        if (byte < 0x80)
            return std::pair{value, j + 1};
        if (j + 1 >= bytes.size())
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QByteArray> encode(quint64 value)
{
    if (value >= (quint64(1) << 28))
        return std::nullopt;
    QByteArray out;
    // 300 becomes 0xAC 0x02.
    while (value >= 0x80) {
        out.append(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out.append(char(value));
    return out;
}

} // namespace Vorlet::Namewell::VarUInt
