#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Vorlet::Http {

// Where the head of the request at the start of a buffer ends, looked at before any handler
// sees it: whether it is complete, too long, and how its body is framed. The head ends at the
// first line that is only CR LF after the request line, as the request parser reads it. The
// scan goes on where the last one stopped, so a head that comes a byte at a time costs time in
// its length, not in its square.
struct RequestHead
{
    enum class State {
        Incomplete,   // more bytes are needed
        Complete,     // `length` bytes, the blank line included
        LineTooLong,  // the request line is over the limit
        HeadTooLarge, // no blank line within the limit
    };

    State state = State::Incomplete;
    std::size_t length = 0;
    // The body's length when one Content-Length header announces it (0 when none does).
    std::uint64_t contentLength = 0;
    // The body's end is not known from the head: chunked, or lengths that disagree or do not parse.
    bool unframedBody = false;
    // The client waits for a "100 Continue" before it sends the body.
    bool expectsContinue = false;

    // Looks at `bytes`, the same buffer as before with more bytes at its end.
    void resume(std::string_view bytes, std::size_t lineLimit, std::size_t headLimit);

    static RequestHead scan(std::string_view bytes, std::size_t lineLimit, std::size_t headLimit)
    {
        RequestHead head;
        head.resume(bytes, lineLimit, headLimit);
        return head;
    }

private:
    void header(std::string_view line);

    std::size_t m_lineStart = 0;  // the first line not yet complete
    std::size_t m_searchFrom = 0; // where its end is looked for
    std::optional<std::uint64_t> m_length;
};

} // namespace Vorlet::Http
