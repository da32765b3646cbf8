// Multiaddresses in text, as peers and the configuration give them, and the binary form made
// of them taken apart again. Every text address that is taken has a binary form that is written
// out as text again, and that text reads back to the same bytes.
#include "fuzzing.h"

#include <formats/multiaddress.h>

#include <QString>

using namespace IpfsNode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(Fuzzing::bytes(data, size));
    if (const auto binary = P2p::Multiaddress::fromText(text)) {
        const auto written = P2p::Multiaddress::toText(*binary);
        Fuzzing::require(written.has_value(), "a text address taken has a text form");
        Fuzzing::require(P2p::Multiaddress::fromText(*written) == binary, "the text written reads back to the same bytes");
        (void)P2p::Multiaddress::tcpEndpoint(*binary);
        (void)P2p::Multiaddress::circuit(*binary);
        (void)P2p::Multiaddress::withoutPeerId(*binary);
    }
    (void)P2p::Multiaddress::TcpEndpoint::fromText(text);
    return 0;
}
