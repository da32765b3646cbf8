// IPNS records as peers and the DHT hand them over: decoded, checked against a name, written
// out again; and the times and durations they carry.
#include "fuzzing.h"

#include <keys/ed25519key.h>
#include <naming/ipnsrecord.h>

using namespace IpfsNode;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QByteArray name = Ed25519Key::generate().peerIdBytes();
    const QByteArray input = Fuzzing::bytes(data, size);
    if (const auto record = IpnsRecord::decode(input)) {
        const RecordTime now = RecordTime::now();
        (void)record->verify(name, now);
        (void)IpnsRecord::decode(record->encode());
        (void)IpnsRecord::parseTime(record->validity);
    }
    if (const auto time = IpnsRecord::parseTime(input))
        (void)IpnsRecord::formatTime(*time);
    (void)parseDuration(input);
    return 0;
}
