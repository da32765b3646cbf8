// The head of an HTTP request as clients send it, looked at whole and as it comes in pieces:
// both give the same answer, and a complete head lies within the bytes.
#include "fuzzing.h"

#include <http/requesthead.h>
#include <http/serverlimits.h>

using Vorlet::Http::RequestHead;

static void check(std::string_view bytes, std::size_t lineLimit, std::size_t headLimit, std::size_t piece)
{
    const RequestHead whole = RequestHead::scan(bytes, lineLimit, headLimit);
    if (whole.state == RequestHead::State::Complete)
        Fuzzing::require(whole.length <= bytes.size() && whole.length <= headLimit, "a head longer than its bytes or limit");
    RequestHead pieces;
    for (std::size_t end = std::min(piece, bytes.size());; end = std::min(end + piece, bytes.size())) {
        pieces.resume(bytes.substr(0, end), lineLimit, headLimit);
        if (pieces.state != RequestHead::State::Incomplete || end == bytes.size())
            break;
    }
    Fuzzing::require(pieces.state == whole.state, "pieces and the whole disagree on the state");
    if (whole.state == RequestHead::State::Complete) {
        Fuzzing::require(pieces.length == whole.length, "pieces and the whole disagree on the length");
        Fuzzing::require(pieces.contentLength == whole.contentLength && pieces.unframedBody == whole.unframedBody
                             && pieces.expectsContinue == whole.expectsContinue,
                         "pieces and the whole disagree on the body");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::size_t piece = size ? 1 + data[0] % 97 : 1;
    check(bytes, Vorlet::Http::ServerLimits::RequestLineBytes, Vorlet::Http::ServerLimits::HeadBytes, piece);
    check(bytes, 64, 512, piece); // small limits, so that short inputs reach them
    return 0;
}
