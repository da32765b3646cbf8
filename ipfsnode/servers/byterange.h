#pragma once

#include <QByteArray>

#include <cstdint>

namespace IpfsNode {

// What a Range header asks of content of a known size, answered as HTTP does: one range is
// clamped to the content, a range that starts past its end cannot be served (416), and a
// request for several ranges is answered with the whole content.
struct ByteRange
{
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0; // for a part: the first and last byte, inclusive
    std::uint64_t last = 0;

    static ByteRange parse(const QByteArray &header, std::uint64_t size);
    std::uint64_t length() const { return last - first + 1; }
};

} // namespace IpfsNode
