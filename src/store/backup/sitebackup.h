#pragma once

#include "backupmyvorletmodel.h"
#include "backupnode.h"

#include <platform/result.h>

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
}

namespace Vorlet::Store {

// Renders a site's whole public folder (the site build provides it).
using SiteRender = std::function<QCoro::Task<Result<>>(Model::MyVorletModel *site)>;
// Shows a finished bundle in the file viewer.
using BundleReveal = std::function<void(const QString &bundlePath)>;

// A site written out as one folder, the backup bundle, and read back as a new own site with the
// same id and IPNS name: a copy of the site's public folder, the site's key as "vorlet.key" and
// the backup record as "vorlet.json". Every entry of a bundle is readable by the user alone.
namespace SiteBackup {

// ".site" when the flag is set, else ".vorlet".
QString bundleExtension(bool siteExtension);
// The site's name made safe for a file name, then the extension.
QString bundleName(const QString &siteName, bool siteExtension);

// Writes the bundle of `site` into `destination` and gives its path. FileExistsError when
// anything is at that path already; any later failure is ExportVorletError and leaves
// nothing behind (the bundle is put together under a hidden name and renamed when whole).
// Unless `quiet`, the bundle is then shown with `reveal` (the file viewer when empty).
[[nodiscard]] Result<QString> exportBackup(const Model::MyVorletModel &site, const QString &destination,
                                           bool quiet, bool siteExtension, const BackupNode &node = BackupNode(),
                                           const BundleReveal &reveal = {});

// Reads a bundle as a new own site, saved to the library but not added to the store: the
// caller puts it first into its list. `myVorlets` is the store's list of own sites. The key is
// imported into the node and copied to the secret store; the public folder's pages are then
// rendered with `render` in a task of its own. Nothing is made before the bundle has been read
// and checked whole (names, the site build's slug rules, no slug twice); a failure after that,
// an article whose files cannot be copied included, removes what the import had made
// (folders, a newly imported key) and never touches an existing site's folders, archived ones
// included. Copied files are readable by the user alone (0600, folders 0700).
[[nodiscard]] Result<Model::MyVorletModel *> importBackup(const QString &bundlePath, bool siteExtension,
                                                          const QList<Model::MyVorletModel *> &myVorlets,
                                                          const SiteRender &render = {},
                                                          const BackupNode &node = BackupNode());

// One article of the record brought back into `site`, its public folder copied from the
// bundle's folder named by its id (and to the folder named by its slug). Nothing when that
// folder is missing or cannot be copied; never fails.
Model::MyArticleModel *restoreArticle(const BackupArticleModel &record, const QString &bundlePath,
                                      Model::MyVorletModel &site);

// Starts the render of the imported site in a task of its own; a failure is logged.
void renderImportedSite(Model::MyVorletModel *site, const SiteRender &render);

// The file viewer's "show item", or the bundle's parent folder opened when there is none.
void revealInFileViewer(const QString &path);

} // namespace SiteBackup

} // namespace Vorlet::Store
