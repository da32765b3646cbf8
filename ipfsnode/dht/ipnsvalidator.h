#pragma once

#include <naming/ipnsrecord.h>

#include <platform/result.h>

#include <QByteArray>

namespace IpfsNode::Dht {

// IPNS records as the DHT carries them, under "/ipns/" + the peer id bytes.
namespace IpnsValidator {

inline constexpr qsizetype MaxRecordSize = 10 << 10;

QByteArray keyFor(const QByteArray &peerIdBytes);
// The record decoded and checked as the name system checks its own: signatures by the key
// the name holds, data matching the fields, not expired.
[[nodiscard]] Vorlet::Result<IpnsRecord> validate(const QByteArray &key, const QByteArray &value,
                                                  RecordTime now = RecordTime::now());
// Whether `a` wins over `b`: the higher sequence, then the later end of validity.
bool better(const IpnsRecord &a, const IpnsRecord &b);

} // namespace IpnsValidator

} // namespace IpfsNode::Dht
