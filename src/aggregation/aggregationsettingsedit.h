#pragma once

#include "aggregationservices.h"

#include <platform/result.h>

#include <QString>
#include <QStringList>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Aggregation {

// What the aggregation sheet edits: copies of a site's sources and id choice, applied by OK.
struct AggregationSettingsEdit
{
    QString sources;              // one source per line
    bool reuseOriginalID = false;

    static AggregationSettingsEdit of(const Model::MyVorletModel &site);
    // The lines of the text: split at line feeds, empty pieces dropped, nothing trimmed.
    static QStringList sourceLines(const QString &text);

    // Stores the edit in the site and saves its record; once saved, a run of the site starts
    // (not awaited). A failed save starts no run; the site keeps the edit in memory.
    [[nodiscard]] Result<> apply(Model::MyVorletModel &site, const AggregationServices &services) const;
};

// Starts a run of the site with its stored sources; not awaited.
void startAggregation(Model::MyVorletModel &site, const AggregationServices &services);

} // namespace Vorlet::Aggregation
