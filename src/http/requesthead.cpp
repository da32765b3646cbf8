/*
 * Splits the head into lines as bytes arrive and stops at the blank line or at a limit. Each
 * complete line after the request line goes to `header`, which gathers what frames the body;
 * `contentLength` is filled in only once the head is complete. Offsets, not pointers, persist
 * between calls, so the buffer may move but must keep its earlier bytes.
 */
#include "requesthead.h"

#include <algorithm>
#include <cctype>

namespace Vorlet::Http {

namespace {

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: `tolower` is undefined for a negative `char`.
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
    // Nineteen nines still fit in 64 bits, while twenty digits could overflow; leading zeros count
    // too.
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

void RequestHead::resume(std::string_view bytes, std::size_t lineLimit, std::size_t headLimit)
{
    while (state == State::Incomplete) {
        // After a line is found `m_lineStart` may pass `m_searchFrom`, hence the larger of the
        // two.
        const std::size_t end = bytes.find('\n', std::max(m_searchFrom, m_lineStart));
        const bool requestLine = m_lineStart == 0;
        if (end == std::string_view::npos) {
            m_searchFrom = bytes.size();
            // With a limit of 10, ten bytes without a LF already fail, as the LF would be the
            // eleventh.
            if (requestLine && bytes.size() >= lineLimit)
                state = State::LineTooLong;
            else if (bytes.size() > headLimit)
                state = State::HeadTooLarge;
            return;
        }
        if (requestLine && end + 1 > lineLimit) {
            state = State::LineTooLong;
            return;
        }
        if (end + 1 > headLimit) {
            state = State::HeadTooLarge;
            return;
        }
        const std::string_view line = bytes.substr(m_lineStart, end - m_lineStart);
        m_lineStart = end + 1;
        if (requestLine)
            continue;
        if (line == "\r") {
            state = State::Complete;
            length = m_lineStart;
            contentLength = m_length.value_or(0);
            return;
        }
        header(line);
    }
}

void RequestHead::header(std::string_view line)
{
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (sameName(name, "Expect")) {
        expectsContinue = true;
    } else if (sameName(name, "Transfer-Encoding")) {
        unframedBody = true;
    } else if (sameName(name, "Content-Length")) {
        const std::optional<std::uint64_t> parsed = decimal(value);
        // "5" twice agrees, "5" then "6" does not; the flag stays set whatever follows.
        if (!parsed || (m_length && *m_length != *parsed))
            unframedBody = true;
        m_length = parsed;
    }
}

} // namespace Vorlet::Http
