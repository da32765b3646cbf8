// Yamux from the far end: frame headers alone, and whole sessions of frames, read to their end
// in pieces of varying size, with every stream's data taken as it comes.
#include "fuzzing.h"
#include "replaystream.h"

#include <p2p/transport/yamuxframe.h>
#include <p2p/transport/yamuxsession.h>
#include <p2p/transport/yamuxstream.h>

using namespace IpfsNode::P2p;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = Fuzzing::bytes(data, size);
    if (const auto frame = YamuxFrame::decode(input)) {
        const auto again = YamuxFrame::decode(frame->encode());
        Fuzzing::require(again && again->type == frame->type && again->flags == frame->flags
                             && again->streamId == frame->streamId && again->length == frame->length,
                         "frame header round trip");
    }
    auto [bytes, pieces] = Fuzzing::splitPieces(input);
    const bool client = !pieces.isEmpty() && (quint8(pieces.at(0)) & 1);
    auto channel = std::make_shared<Fuzzing::ReplayStream>(std::move(bytes), std::move(pieces));
    auto session = std::make_shared<YamuxSession>(channel, QByteArray(), client, YamuxSession::Limits{});
    session->setHandlers({}, [](const std::shared_ptr<YamuxStream> &stream) { stream->takeReceived(1 << 20); });
    Fuzzing::require(!session->run().isEmpty(), "a session ended without a reason");
    Fuzzing::require(session->isClosed(), "a session still open after its channel ended");
    return 0;
}
