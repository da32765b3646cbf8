// Bitswap messages from peers: decoded and encoded again to the same message, and handed to a
// node's bitswap engine as a peer's message, which keeps no block it did not ask for.
#include "fuzzing.h"

#include "ipfsnode/memorynetwork.h"

#include <bitswap/bitswapengine.h>
#include <bitswap/bitswapmessage.h>
#include <repo/blockstore.h>

#include <QTemporaryDir>

using namespace IpfsNode;

namespace {

struct Node
{
    QTemporaryDir folder;
    Testing::MemoryHub hub;
    Testing::MemoryNetwork &network = hub.add("server");
    BlockStore store{folder.filePath(QStringLiteral("blocks"))};
    Bitswap::Engine engine{network, store};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static Node node;
    const QByteArray input = Fuzzing::bytes(data, size);
    if (const auto message = Bitswap::Message::decode(input)) {
        Fuzzing::require(Bitswap::Message::decode(message->encode()) == message, "message round trip");
        Fuzzing::require(Bitswap::Message::decode(message->encode(true)).has_value(), "a legacy message does not decode");
    }
    node.network.receive("peer", Bitswap::ProtocolV120, input);
    Fuzzing::require(node.store.all().isEmpty(), "a block kept that was never asked for");
    return 0;
}
