/*
 * Converts the node's traffic figures to and from JSON, using the same four keys in both
 * directions.
 */
#include "ipfsbandwidth.h"

#include "replyfields.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Ipfs {

QJsonObject toJson(const IPFSBandwidth &bandwidth)
{
    return {{u"TotalIn"_s, bandwidth.totalIn},
            {u"TotalOut"_s, bandwidth.totalOut},
            {u"RateIn"_s, bandwidth.rateIn},
            {u"RateOut"_s, bandwidth.rateOut}};
}

Result<IPFSBandwidth> ipfsBandwidthFromJson(const QJsonObject &json)
{
    const auto totalIn = ReplyFields::integer(json, u"TotalIn"_s);
    const auto totalOut = ReplyFields::integer(json, u"TotalOut"_s);
    const auto rateIn = ReplyFields::real(json, u"RateIn"_s);
    const auto rateOut = ReplyFields::real(json, u"RateOut"_s);
    // One bad field fails the whole result, so callers never get half-filled figures; the
    // dereferences below rely on this check having passed.
    if (const auto error = ReplyFields::firstError(totalIn, totalOut, rateIn, rateOut))
        return fail(*error);
    return IPFSBandwidth{*totalIn, *totalOut, *rateIn, *rateOut};
}

} // namespace Vorlet::Ipfs
