/*
 * Connects site builds to the application's shared services through replaceable callbacks.
 * defaults() gathers them into one value, with template lookups going to the shared store and
 * status and rebuild notices to their managers. The relaunch function is copied from a
 * process-wide slot, so setDefaultRelaunchApi() must run before defaults() for the hooks to carry
 * it.
 */
#include "sitebuildhooks.h"

#include <model/currentsettings.h>
#include <platform/desktopnotifier.h>
#include <publish/vorletstatusmanager.h>
#include <render/template.h>
#include <render/templatestore/templatestore.h>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

static std::function<void()> &defaultRelaunchApi()
{
    static std::function<void()> relaunch;
    return relaunch;
}

void SiteBuildHooks::setDefaultRelaunchApi(std::function<void()> relaunch)
{
    defaultRelaunchApi() = std::move(relaunch);
}

// Needs both a relaunch function and the user's setting; a setting that was never stored counts as
// off.
void SiteBuildHooks::relaunchApiIfEnabled() const
{
    if (relaunchApi && Model::CurrentSettings::value(u"VorletSettingsAPIEnabledKey"_s, false).toBool())
        relaunchApi();
}

SiteBuildHooks SiteBuildHooks::defaults()
{
    SiteBuildHooks hooks;
    hooks.relaunchApi = defaultRelaunchApi();
    hooks.templateNamed = [](const QString &name) { return TemplateStore::shared().templateNamed(name); };
    hooks.cids = nodeCidProvider();
    hooks.updateStatus = [] { Publish::VorletStatusManager::shared().updateStatus(); };
    // The strings are taken by value, so the coroutine's own copies last across the await.
    hooks.notifyRebuilt = [](QString title, QString subtitle, QString identifier) -> QCoro::Task<> {
        // No temporaries in a co_await expression: g++ 12 destroys them twice.
        QCoro::Task<bool> posted = DesktopNotifier::shared().post(DesktopNotification{identifier, title, subtitle, {}, {}});
        co_await std::move(posted);
    };
    return hooks;
}

} // namespace Vorlet::Render
