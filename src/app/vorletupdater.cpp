/*
 * Finds the package that owns the program, asks whether PackageKit answers, and then runs update
 * checks one at a time. The constructor looks up the package directly and probes the service
 * asynchronously; started() takes the answer and makes up for a background check requested in the
 * meantime. Both kinds of check go through newCheck(), which replaces the previous one. A check by
 * the user opens the window first, while a background check reports through backgroundChanged()
 * and, if it finds an update, a desktop notice.
 */
#include "vorletupdater.h"

#include "tr.h"
#include "updatecheck.h"
#include "updatewindow.h"

#include <model/ipfsgateway.h>
#include <platform/debugprint.h>
#include <platform/desktopnotifier.h>
#include <platform/packagekitservice.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

static Q_LOGGING_CATEGORY(lcUpdater, "VorletUpdater")

static const QString updateNoticeIdentifier = u"VorletUpdateAvailable"_s;

VorletUpdater::VorletUpdater(Setup setup, QObject *parent)
    : QObject(parent)
    , m_setup(std::move(setup))
{
    // applicationFilePath() needs the QCoreApplication to exist already.
    if (m_setup.executable.isEmpty())
        m_setup.executable = QCoreApplication::applicationFilePath();
    if (!m_setup.notifier)
        m_setup.notifier = &DesktopNotifier::shared();
    // Updates are the package's: a program run from anywhere else has none to look for.
    const Result<InstalledPackage> package =
        InstalledPackage::owning(m_setup.executable, m_setup.likelyPackages, m_setup.database);
    // Without a package m_starting and m_canCheckForUpdates both stay false, so later requests end
    // in a log line. No signal is sent, as nobody can be connected during construction.
    if (!package) {
        qCDebug(lcUpdater).noquote() << package.error().detail;
        startFailed(package.error().message);
        return;
    }
    m_package = *package;
    // Set before the probe begins, so that started() is sure to clear it afterwards, however soon
    // the answer comes.
    m_starting = true;
    m_status = Tr::tr("Waiting for the package service to answer.");
    QCoro::connect(PackageKitService::probe(m_setup.bus), this,
                   [this](const Result<QString> &service) { started(service); });
}

VorletUpdater::~VorletUpdater()
{
    // The window has no parent and must be deleted here. It goes before the checks, which are
    // children of this object and are deleted by the QObject destructor.
    delete m_window;
}

VorletUpdater &VorletUpdater::shared()
{
    // Made at the first call and owned by the application object, so it must be used neither
    // before that object exists nor after it is gone.
    static auto *updater = new VorletUpdater(Setup{}, QCoreApplication::instance());
    return *updater;
}

void VorletUpdater::startFailed(const QString &reason)
{
    m_status = Tr::tr("Checking for updates is not available: %1").arg(reason);
    debugPrint(u"failed to start vorlet updater: "_s + reason);
}

void VorletUpdater::started(const Result<QString> &service)
{
    // Cleared first: checkForUpdatesInBackground() at the end of this method would otherwise take
    // the updater for still starting and only note the request again.
    m_starting = false;
    if (!service) {
        qCDebug(lcUpdater).noquote() << service.error().detail;
        startFailed(service.error().message);
        Q_EMIT canCheckForUpdatesChanged(false);
        return;
    }
    qCDebug(lcUpdater).noquote() << "PackageKit" << *service << "serves the package" << m_package->name;
    m_canCheckForUpdates = true;
    m_status = Tr::tr("Look for a newer version of %1 (the %2 package, %3) in the system's package sources.")
                   .arg(Model::IPFSGateways::editionName(), m_package->name, m_package->version);
    Q_EMIT canCheckForUpdatesChanged(true);
    if (m_backgroundAsked) {
        m_backgroundAsked = false;
        checkForUpdatesInBackground();
    }
}

// Call it only once m_canCheckForUpdates is true, since it dereferences m_package. The old check
// is deleted later, not at once, because it may still be in the middle of a signal.
UpdateCheck *VorletUpdater::newCheck()
{
    if (m_check)
        m_check->deleteLater();
    m_check = new UpdateCheck(m_setup.bus, *m_package, m_setup.database, this);
    return m_check;
}

void VorletUpdater::checkForUpdates()
{
    if (!m_canCheckForUpdates) {
        qCDebug(lcUpdater).noquote() << "no check:" << m_status;
        return;
    }
    // A check under way, or the update the one at launch found, is shown as it is.
    if (m_check && (m_check->isRunning() || m_check->state() == UpdateCheck::State::Available)) {
        showWindow(m_check);
        return;
    }
    // A finished check that found nothing, or failed, is not shown again but replaced by a fresh
    // one.
    UpdateCheck *check = newCheck();
    showWindow(check);
    check->check();
}

UpdateWindow *VorletUpdater::window() const
{
    return m_window;
}

void VorletUpdater::showWindow(UpdateCheck *check)
{
    // One window is reused for all checks; the QPointer turns null if it was destroyed, and a new
    // one is made.
    if (!m_window)
        m_window = new UpdateWindow;
    m_window->present(check);
}

void VorletUpdater::checkForUpdatesInBackground()
{
    if (m_starting) {
        m_backgroundAsked = true;
        return;
    }
    if (!m_canCheckForUpdates) {
        qCDebug(lcUpdater).noquote() << "no background check:" << m_status;
        return;
    }
    // A check under way is left alone, since newCheck() would throw it away.
    if (m_check && m_check->isRunning())
        return;
    UpdateCheck *check = newCheck();
    // Connected before the check starts, so that no early change is missed.
    connect(check, &UpdateCheck::changed, this, &VorletUpdater::backgroundChanged);
    check->check();
}

void VorletUpdater::backgroundChanged()
{
    auto *check = qobject_cast<UpdateCheck *>(sender());
    if (!check || check->isRunning())
        return;
    // One result is enough: later changes of the same check, such as those made from its window,
    // must not send another notice.
    disconnect(check, &UpdateCheck::changed, this, &VorletUpdater::backgroundChanged);
    if (check->state() != UpdateCheck::State::Available) {
        // Quiet: nothing new, or a failure the user did not ask to hear about.
        qCDebug(lcUpdater).noquote() << "background check:" << check->state() << check->errorMessage();
        return;
    }
    const QString edition = Model::IPFSGateways::editionName();
    DesktopNotification notice;
    notice.identifier = updateNoticeIdentifier;
    notice.title = Tr::tr("%1 %2 is available").arg(edition, check->availableVersion());
    notice.subtitle = Tr::tr("Click to see the update.");
    notice.category = u"VorletUpdateAvailableNotification"_s;
    notice.actions = {{u"default"_s, Tr::tr("Show")}};
    // The handler is in place before the notice is sent. A click may come much later, when
    // newCheck() has replaced this check; the QPointer is then null and a new check is started.
    m_setup.notifier->onAction(updateNoticeIdentifier, this, [this, check = QPointer<UpdateCheck>(check)](const QString &) {
        if (check)
            showWindow(check);
        else
            checkForUpdates();
    });
    QCoro::connect(m_setup.notifier->send(std::move(notice)), this, [](const Result<> &sent) {
        if (!sent)
            qCDebug(lcUpdater).noquote() << "update notice not shown:" << sent.error().detail;
    });
}

QString VorletUpdater::version() const
{
    if (m_package && !m_package->version.isEmpty())
        return m_package->version;
    const QString version = QCoreApplication::applicationVersion();
    return version.isNull() ? u"0.1"_s : version;
}

// Builds the shared updater if there is none yet, and with it the package lookup and the service
// probe.
QString VorletUpdater::appVersionString()
{
    return shared().version();
}

} // namespace Vorlet::App
