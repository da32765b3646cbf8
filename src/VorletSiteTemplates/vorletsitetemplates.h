#pragma once

#include "builtintemplate.h"

#include <QList>
#include <QString>

namespace Vorlet::SiteTemplates {

// The templates that ship with the application ("Plain", the default of a new site, and
// "Tindrel"), read from the package's resource bundle.
class VorletSiteTemplates final
{
public:
    VorletSiteTemplates() = delete;

    static constexpr auto bundleName = "VorletSiteTemplates_VorletSiteTemplates";

    // Built once on first use (other threads wait for it) and the same list afterwards. A
    // missing bundle or a broken template in it is a packaging fault: the program stops.
    static const QList<BuiltInTemplate> &builtInTemplates();

    // The folder of the resource bundle. Looked for, in order, among the installed resources
    // beside the executable (<dir>/../share/vorlet), in the resources compiled into this
    // package, and in the executable's own folder.
    static const QString &bundlePath();

    // The templates of one "Resources" folder, in listing order; loose files are skipped.
    [[nodiscard]] static Result<QList<BuiltInTemplate>> readTemplates(const QString &resourcesFolder);
};

} // namespace Vorlet::SiteTemplates
