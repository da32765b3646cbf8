#include "vorletupdater.h"

#include "tr.h"

#include <platform/debugprint.h>

#include <QCoreApplication>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

static Q_LOGGING_CATEGORY(lcUpdater, "VorletUpdater")

static Result<bool> noUpdateFramework()
{
    return fail(ErrorCode::Unsupported,
                Tr::tr("Updates are installed through the system's package manager."));
}

VorletUpdater::VorletUpdater(const Starter &start, QObject *parent)
    : QObject(parent)
{
    const Result<bool> started = start ? start() : noUpdateFramework();
    if (started)
        m_canCheckForUpdates = *started;
    else
        debugPrint(u"failed to start vorlet updater: "_s + started.error().message);
}

VorletUpdater &VorletUpdater::shared()
{
    static auto *updater = new VorletUpdater({}, QCoreApplication::instance());
    return *updater;
}

void VorletUpdater::checkForUpdates()
{
    qCDebug(lcUpdater) << "Update check asked for; updates come from the package manager";
}

void VorletUpdater::checkForUpdatesInBackground()
{
    qCDebug(lcUpdater) << "Background update check skipped; updates come from the package manager";
}

QString VorletUpdater::appVersionString()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isNull() ? u"0.1"_s : version;
}

} // namespace Vorlet::App
