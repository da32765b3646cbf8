#pragma once

#include <QString>

namespace Vorlet::Aggregation {

enum class AggregationSourceKind {
    ipns,
    ens,
    feed,
    unknown,
};

// A line of a site's source list that is not read at all: it starts with "#" or "//".
bool isCommentLine(const QString &line);
// The kind of a source line, told from the line lower-cased and not trimmed: "k51" and exactly
// 62 characters is an IPNS name, more than 4 characters ending in ".eth" an ENS name, an
// http:// or https:// address a feed. Characters are counted as the user sees them.
AggregationSourceKind sourceKind(const QString &line);

} // namespace Vorlet::Aggregation
