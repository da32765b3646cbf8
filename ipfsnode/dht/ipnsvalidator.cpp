/*
 * Builds the DHT key of an IPNS name, checks a record against such a key and ranks two records.
 * The cheap checks on key and size come before decoding and verifying.
 */
#include "ipnsvalidator.h"

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode::Dht::IpnsValidator {

QByteArray keyFor(const QByteArray &peerIdBytes)
{
    return "/ipns/" + peerIdBytes;
}

Vorlet::Result<IpnsRecord> validate(const QByteArray &key, const QByteArray &value, RecordTime now)
{
    // The prefix is 6 bytes long, so a key of just that size names no peer.
    if (!key.startsWith("/ipns/") || key.size() == 6)
        return fail(ErrorCode::Invalid, u"invalid record keytype"_s);
    if (value.size() > MaxRecordSize)
        return fail(ErrorCode::Invalid, u"record too large"_s);
    const auto record = IpnsRecord::decode(value);
    if (!record)
        return fail(ErrorCode::Parse, u"failed to unmarshal record"_s);
    if (auto ok = record->verify(key.mid(6), now); !ok)
        return fail(ok.error());
    return *record;
}

bool better(const IpnsRecord &a, const IpnsRecord &b)
{
    if (a.sequence != b.sequence)
        return a.sequence > b.sequence;
    const auto endA = IpnsRecord::parseTime(a.validity);
    const auto endB = IpnsRecord::parseTime(b.validity);
    // An end that cannot be parsed loses to one that can. On a full tie neither record wins,
    // whichever way round they are given.
    return endA && (!endB || *endA > *endB);
}

} // namespace IpfsNode::Dht::IpnsValidator
