// DHT messages from peers: decoded and encoded again to the same message, and handed to a
// node's DHT engine as a request, whose answer is a message itself.
#include "fuzzing.h"

#include "ipfsnode/memorynetwork.h"

#include <dht/dhtengine.h>
#include <dht/dhtmessage.h>

using namespace IpfsNode;

namespace {

struct Node
{
    Testing::MemoryHub hub;
    Testing::MemoryNetwork &network = hub.add("server");
    Dht::Engine engine{network};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Node node;
    const QByteArray input = Fuzzing::bytes(data, size);
    if (const auto message = Dht::Message::decode(input))
        Fuzzing::require(Dht::Message::decode(message->encode()) == message, "message round trip");
    if (const auto reply = node.network.receive("peer", Dht::Protocol, input))
        Fuzzing::require(Dht::Message::decode(*reply).has_value(), "an answer that does not decode");
    return 0;
}
