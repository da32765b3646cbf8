// multistream-select from the far end: single messages, length prefixes, and a whole
// negotiation as the listener.
#include "fuzzing.h"
#include "replaystream.h"

#include <p2p/transport/lengthprefix.h>
#include <p2p/transport/multistream.h>
#include <p2p/transport/streamreader.h>

using namespace IpfsNode::P2p;

// Reads one input as a message, as a frame, and as all the far end sends in a negotiation. Refused
// or incomplete input passes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = Fuzzing::bytes(data, size);
    const auto message = Multistream::decode(input);
    if (message.state == LengthPrefix::State::Complete) {
        Fuzzing::require(message.consumed <= input.size(), "a message longer than its input");
        Fuzzing::require(!message.body.isEmpty() && message.body.size() < Multistream::MaxMessage, "a message out of bounds");
        Fuzzing::require(Multistream::decode(Multistream::encode(message.body)).body == message.body, "message round trip");
    }
    const auto frame = LengthPrefix::take(input, 64);
    if (frame.state == LengthPrefix::State::Complete) {
        Fuzzing::require(frame.body.size() <= 64 && frame.consumed <= input.size(), "a frame out of bounds");
        // Compares with the bytes consumed, prefix included, so an accepted length of 5 spelled
        // 0x85 0x00 would be written back as 0x05 and fail.
        Fuzzing::require(LengthPrefix::encode(frame.body) == input.left(frame.consumed), "frame round trip");
    }
    // A first byte of 0x0A gives 10 % 8 = 2 piece sizes, so the stream's bytes start at index 3.
    auto [bytes, pieces] = Fuzzing::splitPieces(input);
    Fuzzing::ReplayStream stream(std::move(bytes), std::move(pieces));
    StreamReader reader(stream);
    const QByteArrayList supported{"/ipfs/id/1.0.0", "/yamux/1.0.0", "/noise"};
    // The replay stream never waits and drops what is written, so a negotiation short of input
    // meets the stream's end.
    if (const auto chosen = Multistream::negotiate(stream, reader, supported, deadlineIn(std::chrono::seconds(1))))
        Fuzzing::require(supported.contains(*chosen), "a protocol settled on that was not offered");
    return 0;
}
