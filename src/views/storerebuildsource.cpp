/*
 * Exposes the store's rebuild state as two callbacks that read it afresh on each call. Both hold a
 * guarded pointer, so a source that outlives the store reports no tasks and no site instead of
 * touching a destroyed object.
 */
#include "storerebuildsource.h"

#include <views/widgets/myvorletavatarview.h>

#include <model/myvorletmodel.h>
#include <store/vorletstore.h>

#include <QPointer>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

RebuildProgressSource storeRebuildSource(Store::VorletStore &store)
{
    QPointer<Store::VorletStore> guard(&store);
    RebuildProgressSource source;
    source.rebuildTasks = [guard]() -> qint64 { return guard ? guard->rebuildTasks() : 0; };
    source.selectedOwnSite = [guard]() -> std::optional<RebuildingSite> {
        if (!guard || !guard->selectedView())
            return std::nullopt;
        const Model::MyVorletModel *site = guard->selectedView()->myVorletSite();
        if (!site)
            return std::nullopt;
        return RebuildingSite{site->name(), avatarContent(*site)};
    };
    return source;
}

} // namespace Vorlet::Views
