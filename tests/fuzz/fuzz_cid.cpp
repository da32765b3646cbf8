// CIDs in bytes and in text, peer ids, multibase, content paths: what parses writes out and
// parses again to the same CID.
#include "fuzzing.h"

#include <formats/cid.h>
#include <formats/multibase.h>
#include <keys/ed25519key.h>
#include <naming/contentpath.h>

using namespace IpfsNode;

// Tries the input as a binary CID and again as text. Input that does not parse passes; only a
// broken round trip ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = Fuzzing::bytes(data, size);
    if (const auto cid = Cid::fromBytes(input)) {
        // Both sides are optionals, so a second read that gives nothing fails here just as a
        // different CID does.
        Fuzzing::require(Cid::fromBytes(cid->bytes()) == cid, "binary CID round trip");
        Fuzzing::require(Cid::parse(cid->toText()) == cid, "CID bytes to text and back");
    }
    if (const auto cid = Cid::parse(input)) {
        Fuzzing::require(Cid::parse(cid->toText()) == cid, "text CID round trip");
        Fuzzing::require(Cid::fromBytes(cid->bytes()) == cid, "CID text to bytes and back");
    }
    (void)PeerId::parse(input);
    if (const auto decoded = multibaseDecode(input)) {
        // Whatever base the input named, its decoded bytes go through all three codecs, and
        // leading zero bytes have to survive each.
        Fuzzing::require(base32Decode(base32Encode(*decoded)) == decoded, "base32 round trip");
        Fuzzing::require(base36Decode(base36Encode(*decoded)) == decoded, "base36 round trip");
        Fuzzing::require(base58Decode(base58Encode(*decoded)) == decoded, "base58 round trip");
    }
    (void)ContentPath::parse(input);
    return 0;
}
