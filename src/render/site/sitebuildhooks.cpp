#include "sitebuildhooks.h"

#include <model/jsoncoder.h>
#include <model/urlutils.h>
#include <platform/desktopnotifier.h>
#include <publish/vorletstatusmanager.h>
#include <render/template.h>

#include <QDir>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

std::shared_ptr<const Template> libraryTemplateNamed(const QString &name)
{
    const Result<QString> folderName = Model::safePathComponent(name);
    if (!folderName)
        return nullptr;
    const QString folder = QDir(Model::URLUtils::libraryPath()).filePath(u"Templates/"_s + *folderName);
    if (!QFileInfo(folder).isDir())
        return nullptr;
    return Template::load(folder);
}

SiteBuildHooks SiteBuildHooks::defaults()
{
    SiteBuildHooks hooks;
    hooks.templateNamed = libraryTemplateNamed;
    hooks.cids = nodeCidProvider();
    hooks.updateStatus = [] { Publish::VorletStatusManager::shared().updateStatus(); };
    hooks.notifyRebuilt = [](QString title, QString subtitle, QString identifier) -> QCoro::Task<> {
        // No temporaries in a co_await expression: g++ 12 destroys them twice.
        QCoro::Task<bool> posted = DesktopNotifier::shared().post(DesktopNotification{identifier, title, subtitle, {}, {}});
        co_await std::move(posted);
    };
    return hooks;
}

} // namespace Vorlet::Render
