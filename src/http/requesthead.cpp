#include "requesthead.h"

#include <algorithm>
#include <cctype>

namespace Vorlet::Http {

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::optional<std::uint64_t> decimal(std::string_view text)
{
    if (text.empty() || text.size() > 19)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
    }
    return value;
}

} // namespace

RequestHead RequestHead::scan(std::string_view bytes, std::size_t lineLimit, std::size_t headLimit)
{
    RequestHead head;
    const std::size_t firstEnd = bytes.find('\n');
    if (firstEnd == std::string_view::npos) {
        if (bytes.size() >= lineLimit)
            head.state = State::LineTooLong;
        else if (bytes.size() > headLimit)
            head.state = State::HeadTooLarge;
        return head;
    }
    if (firstEnd + 1 > lineLimit) {
        head.state = State::LineTooLong;
        return head;
    }

    std::optional<std::uint64_t> length;
    std::size_t at = firstEnd + 1;
    for (;;) {
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos || end + 1 > headLimit) {
            if (bytes.size() > headLimit)
                head.state = State::HeadTooLarge;
            return head;
        }
        const std::string_view line = bytes.substr(at, end - at);
        at = end + 1;
        if (line == "\r")
            break;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (sameName(name, "Expect")) {
            head.expectsContinue = true;
        } else if (sameName(name, "Transfer-Encoding")) {
            head.unframedBody = true;
        } else if (sameName(name, "Content-Length")) {
            const std::optional<std::uint64_t> parsed = decimal(value);
            if (!parsed || (length && *length != *parsed))
                head.unframedBody = true;
            length = parsed;
        }
    }
    head.state = State::Complete;
    head.length = at;
    head.contentLength = length.value_or(0);
    return head;
}

} // namespace Vorlet::Http
