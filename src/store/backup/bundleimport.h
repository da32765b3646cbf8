#pragma once

#include "sitebackup.h"

namespace Vorlet::Store {

class VorletStore;

namespace SiteBackup {

// A site bundle into the library of `into`, checked against every site it holds (archived ones
// too), the imported site rendered with `render`.
[[nodiscard]] Result<Model::MyVorletModel *> importInto(const SiteRender &render, const QString &bundlePath,
                                                        bool siteExtension, VorletStore &into);

} // namespace SiteBackup

} // namespace Vorlet::Store
