// Binary multiaddresses, as identify and the DHT carry them: written out as text, taken apart,
// checked for use. Every binary address written out as text reads back to the same bytes.
#include "fuzzing.h"

#include <formats/multiaddress.h>

#include <QHostAddress>

using namespace IpfsNode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray binary = Fuzzing::bytes(data, size);
    if (const auto text = P2p::Multiaddress::toText(binary))
        Fuzzing::require(P2p::Multiaddress::fromText(*text) == binary, "the text of a binary address reads back to it");
    if (const auto endpoint = P2p::Multiaddress::tcpEndpoint(binary)) {
        (void)P2p::Multiaddress::fromEndpoint(*endpoint);
        (void)P2p::Multiaddress::isUnroutable(endpoint->host);
        (void)P2p::Multiaddress::isLocal(endpoint->host);
    }
    if (const auto peer = P2p::Multiaddress::peerId(binary))
        (void)P2p::Multiaddress::withPeerId(P2p::Multiaddress::withoutPeerId(binary), *peer);
    if (const auto circuit = P2p::Multiaddress::circuit(binary))
        (void)circuit->relayId;
    (void)P2p::Multiaddress::usableFrom(binary, QHostAddress(QHostAddress::LocalHost));
    (void)P2p::Multiaddress::usableFrom(binary, QHostAddress(QStringLiteral("203.0.113.9")));
    return 0;
}
