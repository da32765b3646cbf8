/*
 * Turns the text of a Range header into byte positions within content of a known size. The outcome
 * is in the kind: the positions mean something for a part alone, so callers look at the kind
 * before they use them or the length.
 */
#include "byterange.h"

#include <optional>

namespace IpfsNode {

namespace {

std::optional<std::uint64_t> number(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10)
            return std::nullopt;
        // Cannot wrap: the test above ran before this step and leaves room for any digit.
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

} // namespace

ByteRange ByteRange::parse(const QByteArray &header, std::uint64_t size)
{
    const ByteRange unsatisfiable{Kind::Unsatisfiable};
    const QByteArray text = header.trimmed();
    if (!text.startsWith("bytes="))
        return unsatisfiable;
    const QByteArray spec = text.mid(6).trimmed();
    if (spec.contains(','))
        return {};
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0)
        return unsatisfiable;
    const QByteArray start = spec.left(dash).trimmed();
    const QByteArray end = spec.mid(dash + 1).trimmed();
    if (start.isEmpty()) {
        // The last N bytes.
        const auto suffix = number(end);
        if (!suffix || *suffix == 0 || size == 0)
            return unsatisfiable;
        // Of 1000 bytes, "-200" gives 800 to 999, and "-5000" is cut to the whole, 0 to 999.
        return {Kind::Part, size - std::min(*suffix, size), size - 1};
    }
    const auto first = number(start);
    // This also refuses every start when the size is 0, so size - 1 below cannot wrap.
    if (!first || *first >= size)
        return unsatisfiable;
    if (end.isEmpty())
        return {Kind::Part, *first, size - 1};
    const auto last = number(end);
    if (!last || *last < *first)
        return unsatisfiable;
    // Of 1000 bytes, "900-5000" gives 900 to 999, a length of 100.
    return {Kind::Part, *first, std::min(*last, size - 1)};
}

} // namespace IpfsNode
