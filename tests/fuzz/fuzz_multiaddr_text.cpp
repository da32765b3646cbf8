// Multiaddresses in text, as peers and the configuration give them, and the binary form made
// of them taken apart again. Text and binary forms are not held to round-trip here.
#include "fuzzing.h"

#include <formats/multiaddr.h>
#include <formats/multiaddress.h>

#include <QString>

using namespace IpfsNode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(Fuzzing::bytes(data, size));
    if (const auto binary = P2p::Multiaddress::fromText(text)) {
        (void)P2p::Multiaddress::toText(*binary);
        (void)P2p::Multiaddress::tcpEndpoint(*binary);
        (void)P2p::Multiaddress::circuit(*binary);
        (void)P2p::Multiaddress::withoutPeerId(*binary);
    }
    (void)TcpAddress::parse(text);
    return 0;
}
