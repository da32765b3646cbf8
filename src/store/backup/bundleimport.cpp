/*
 * Joins a store's sites and its archived ones into one list and passes it to importBackup, which
 * refuses a bundle whose site is among them.
 */
#include "bundleimport.h"

#include <store/vorletstore.h>

namespace Vorlet::Store::SiteBackup {

Result<Model::MyVorletModel *> importInto(const SiteRender &render, const QString &bundlePath, bool siteExtension,
                                          VorletStore &into)
{
    QList<Model::MyVorletModel *> known = into.myVorlets();
    known.append(into.myArchivedVorlets());
    return importBackup(bundlePath, siteExtension, known, render);
}

} // namespace Vorlet::Store::SiteBackup
