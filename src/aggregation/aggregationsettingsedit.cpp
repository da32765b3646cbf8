/*
 * Carries the settings sheet's text to the site and back. The sources are joined with line feeds
 * for editing and split again by apply, which stores them, saves the record and then starts a run.
 */
#include "aggregationsettingsedit.h"

#include "aggregationrun.h"

#include <model/myvorletmodel.h>
#include <publish/lifecycle/myvorletlifecycle.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Aggregation {

AggregationSettingsEdit AggregationSettingsEdit::of(const Model::MyVorletModel &site)
{
    return {site.record().aggregation.value_or(QStringList()).join(u'\n'),
            site.record().reuseOriginalID.value_or(false)};
}

QStringList AggregationSettingsEdit::sourceLines(const QString &text)
{
    // "a", an empty line and "b" give [a, b]; a line of spaces is kept.
    return text.split(u'\n', Qt::SkipEmptyParts);
}

Result<> AggregationSettingsEdit::apply(Model::MyVorletModel &site, const AggregationServices &services) const
{
    const QStringList lines = sourceLines(sources);
    const bool reuse = reuseOriginalID;
    site.update([&](Model::MyVorletRecord &record) {
        record.aggregation = lines;
        record.reuseOriginalID = reuse;
    });
    if (Result<> saved = Publish::saveMyVorlet(site); !saved)
        return saved;
    startAggregation(site, services);
    return {};
}

void startAggregation(Model::MyVorletModel &site, const AggregationServices &services)
{
    // The task starts at once and continues after its handle is dropped here.
    aggregate(&site, services);
}

} // namespace Vorlet::Aggregation
