#pragma once

#include "ed25519key.h"

#include <platform/result.h>

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <optional>

namespace IpfsNode {

// A signed name record: value, end of life, sequence and TTL, with both signatures (over
// value+validity+"EOL", and over "ipns-signature:" + the DAG-CBOR data).
struct IpnsRecord
{
    QByteArray value;
    QByteArray validity; // RFC 3339 with nanoseconds, trailing zeros dropped
    std::uint64_t sequence = 0;
    std::uint64_t ttl = 0;
    QByteArray signatureV1;
    QByteArray signatureV2;
    QByteArray data;

    static IpnsRecord create(const Ed25519Key &key, const QByteArray &value,
                             std::chrono::system_clock::time_point expiry, std::uint64_t sequence,
                             std::uint64_t ttl);
    QByteArray encode() const;
    static std::optional<IpnsRecord> decode(const QByteArray &bytes);

    // Checks both signatures against the key inlined in `peerIdBytes`, that the data matches the
    // fields, and that the record has not expired.
    Vorlet::Result<> verify(const QByteArray &peerIdBytes,
                            std::chrono::system_clock::time_point now) const;

    static QByteArray formatTime(std::chrono::system_clock::time_point time);
    static std::optional<std::chrono::system_clock::time_point> parseTime(const QByteArray &text);
    static QByteArray cborData(const QByteArray &value, const QByteArray &validity,
                               std::uint64_t sequence, std::uint64_t ttl);
};

// Go-style durations: "24h", "1.5h", "300ms", "1h30m".
std::optional<std::chrono::nanoseconds> parseDuration(const QByteArray &text);

} // namespace IpfsNode
