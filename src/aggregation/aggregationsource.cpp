/*
 * Tells from a line's text alone which kind of source it names. The tests run in order and the
 * first match wins.
 */
#include "aggregationsource.h"

#include <following/graphemes.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Aggregation {

bool isCommentLine(const QString &line)
{
    return line.startsWith(u'#') || line.startsWith(u"//"_s);
}

AggregationSourceKind sourceKind(const QString &line)
{
    const QString lower = line.toLower();
    const qsizetype length = Following::Graphemes::count(lower);
    if (lower.startsWith(u"k51"_s) && length == 62)
        return AggregationSourceKind::ipns;
    if (lower.endsWith(u".eth"_s) && length > 4)
        return AggregationSourceKind::ens;
    if (lower.startsWith(u"https://"_s) || lower.startsWith(u"http://"_s))
        return AggregationSourceKind::feed;
    return AggregationSourceKind::unknown;
}

} // namespace Vorlet::Aggregation
