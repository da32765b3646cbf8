/*
 * Loads a stored site and fills its credentials in later, as two separate steps.
 */
#include "storedsite.h"

#include "myvorletlifecycle.h"

#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>

namespace Vorlet::Publish::StoredSite {

Result<Model::MyVorletModel *> load(const QString &folder)
{
    return loadMyVorlet(folder, {}, {}, false);
}

QCoro::Task<> restoreCredentials(QPointer<Model::MyVorletModel> site)
{
    if (!site)
        co_return;
    auto restore = Model::withRestoredCredentials(site->record());
    const Model::MyVorletRecord record = co_await std::move(restore);
    // The site may be destroyed during the await, so the pointer is tested again before the record
    // is replaced.
    if (site)
        site->update([&record](Model::MyVorletRecord &stored) { stored = record; });
}

} // namespace Vorlet::Publish::StoredSite
