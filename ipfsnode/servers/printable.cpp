/*
 * Walks the text byte by byte: a line feed becomes \x0a, while backslashes and bytes from 0x80 up
 * pass unchanged.
 */
#include "printable.h"

namespace IpfsNode {

QByteArray printable(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = quint8(c);
        if (byte < 0x20 || byte == 0x7f)
            out.append("\\x").append(QByteArray::number(byte, 16).rightJustified(2, '0'));
        else
            out += c;
    }
    return out;
}

} // namespace IpfsNode
