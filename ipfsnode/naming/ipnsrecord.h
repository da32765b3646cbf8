#pragma once

#include <keys/identitykey.h>

#include <platform/result.h>

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <optional>

namespace IpfsNode {

// A UTC time to the nanosecond that reaches past 2262 (where 64 bits of nanoseconds since 1970
// end), so that now plus Go's largest duration still has a date.
struct RecordTime
{
    std::int64_t seconds = 0;     // since 1970
    std::int64_t nanoseconds = 0; // 0 to 999,999,999

    static RecordTime now();
    static RecordTime fromClock(std::chrono::system_clock::time_point time);
    RecordTime plus(std::chrono::nanoseconds duration) const;
    friend auto operator<=>(const RecordTime &, const RecordTime &) = default;
};

// A signed name record: value, end of life, sequence and TTL in its DAG-CBOR data, signed over
// "ipns-signature:" + the data. Records this node writes also carry the older form beside it
// (the fields again, signed over value+validity+"EOL"); records from other peers may lack it.
struct IpnsRecord
{
    QByteArray value;
    QByteArray validity; // RFC 3339 with nanoseconds, trailing zeros dropped
    std::uint64_t sequence = 0;
    std::uint64_t ttl = 0;
    QByteArray signatureV1;
    QByteArray signatureV2;
    QByteArray data;
    QByteArray publicKey; // the signer's PublicKey message, for names that do not inline it

    static IpnsRecord create(const IdentityKey &key, const QByteArray &value, RecordTime expiry,
                             std::uint64_t sequence, std::uint64_t ttl);
    // The older form is written only when the record has its signature (ours always do).
    QByteArray encode() const;
    // A record that has no older fields takes them from its data, which must then read as such.
    static std::optional<IpnsRecord> decode(const QByteArray &bytes);

    // Checks the signature over the data against the key of `peerIdBytes` (inlined in it, or
    // the record's own key when its hash is the name; both must agree where both are), that the data
    // says what the fields say, the older signature where there is one, and that the record has
    // not expired.
    Vorlet::Result<> verify(const QByteArray &peerIdBytes, RecordTime now) const;

    static QByteArray formatTime(RecordTime time);
    static std::optional<RecordTime> parseTime(const QByteArray &text);
    static QByteArray cborData(const QByteArray &value, const QByteArray &validity,
                               std::uint64_t sequence, std::uint64_t ttl);
};

// Go-style durations: "24h", "1.5h", "300ms", "1h30m".
std::optional<std::chrono::nanoseconds> parseDuration(const QByteArray &text);

} // namespace IpfsNode
