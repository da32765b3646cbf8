/*
 * Follows the local IPFS node for the rest of the program and launches it, trying again after
 * failures. One timer probes the node every 30 seconds, which decides whether it is online and
 * then refreshes the server facts; another samples traffic and peers every 5 seconds while it is
 * online. A failed launch leads to startFailed(), which sets the next try; a probe that succeeds
 * drops that try and resets the failure count. The user's stored choice to switch the node off
 * stops launches at the start and on retry.
 */
#include "ipfsstate.h"

#include "ipfscommand.h"
#include "ipfsdaemon.h"
#include "ipfsid.h"
#include "ipfspeers.h"
#include "ipfsrepostate.h"
#include "ipfsversion.h"
#include "replyfields.h"
#include "tr.h"

#include <model/notificationcenter.h>

#include <QCoroTask>
#include <model/notificationnames.h>

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSettings>
#include <QSysInfo>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace Vorlet::Ipfs {

static Q_LOGGING_CATEGORY(lcIPFSState, "IPFSState")

IPFSState::IPFSState(IPFSDaemon &daemon, QObject *parent)
    : QObject(parent), m_daemon(daemon), m_network(new QNetworkAccessManager(this))
{
    qCDebug(lcIPFSState) << "IPFS State Manager Init";
    // The daemon gets to know this object before start() calls its setup().
    m_daemon.attachState(this);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    connect(m_retryTimer, &QTimer::timeout, this, &IPFSState::retryLaunch);
    m_portWatch = new QTimer(this);
    m_portWatch->setInterval(1s);
    connect(m_portWatch, &QTimer::timeout, this, &IPFSState::watchPorts);
}

IPFSState::~IPFSState()
{
    if (m_refreshRateTimer)
        m_refreshRateTimer->stop();
    if (m_refreshTrafficTimer)
        m_refreshTrafficTimer->stop();
}

IPFSState &IPFSState::shared()
{
    static IPFSState *state = [] {
        auto *created = new IPFSState(IPFSDaemon::shared()); // lives until the process ends
        // The task is not awaited: a QCoro task begins at once and runs on when its handle is
        // dropped, so shared() returns while the node may still be starting.
        created->start();
        return created;
    }();
    return *state;
}

// Both timers start before the first wait, so a node that is already running is noticed even if
// setup takes long or no launch follows.
QCoro::Task<> IPFSState::start()
{
    auto *probe = new QTimer(this);
    probe->setInterval(30s);
    connect(probe, &QTimer::timeout, this, [this] { updateOnlineStatus(); });
    probe->start();
    m_refreshRateTimer = probe;
    auto *traffic = new QTimer(this);
    traffic->setInterval(5s);
    connect(traffic, &QTimer::timeout, this, [this] { sampleTraffic(); });
    traffic->start();
    m_refreshTrafficTimer = traffic;

    const QPointer<IPFSState> self(this);
    co_await m_daemon.setup(false);
    co_await QCoro::sleepFor(500ms);
    if (!self)
        co_return;
    const QVariant launchState = QSettings().value(QLatin1String(lastUserLaunchStateKey));
    // Without a stored choice the node counts as switched on, so a first run launches it.
    if (launchState.isValid() && !launchState.toBool())
        co_return;
    (void)co_await launchNode();
}

// Drops any planned retry first, so that the timer cannot start a second launch beside this one.
// Success does not set the online state here; the next probe does.
QCoro::Task<Result<>> IPFSState::launchNode()
{
    const QPointer<IPFSState> self(this);
    m_retryTimer->stop();
    m_portWatch->stop();
    m_nextLaunchAttempt.reset();
    Result<> launched = co_await m_daemon.launch();
    if (!launched && self)
        startFailed(launched.error().message);
    co_return launched;
}

// A node that answers is not reported as switched off, whatever the stored choice says.
bool IPFSState::isSwitchedOffByUser() const
{
    const QVariant launchState = QSettings().value(QLatin1String(lastUserLaunchStateKey));
    return !m_online && launchState.isValid() && !launchState.toBool();
}

// The choice is stored before the launch because startFailed() reads it: with the old "off" still
// there, a failure would plan no retry. The probe afterwards, made even when the launch failed,
// saves waiting up to 30 seconds for the timer.
QCoro::Task<Result<>> IPFSState::switchOn()
{
    const QPointer<IPFSState> self(this);
    QSettings().setValue(QLatin1String(lastUserLaunchStateKey), true);
    QCoro::Task<Result<>> launching = launchNode();
    const Result<> launched = co_await std::move(launching);
    if (self) {
        QCoro::Task<> probing = updateOnlineStatus();
        co_await std::move(probing);
    }
    co_return launched;
}

void IPFSState::startFailed(const QString &why)
{
    const QVariant launchState = QSettings().value(QLatin1String(lastUserLaunchStateKey));
    // No retry is planned when the node is online anyway or the user has switched it off; only the
    // reason is shown.
    if (m_online || (launchState.isValid() && !launchState.toBool())) {
        setReasonIPFSNotRunning(why);
        return;
    }
    // The count is still that of earlier failures, so the first failure takes entry 0. Beyond the
    // end the last delay repeats: with three delays, the fourth failure waits as long as the
    // third.
    const std::chrono::milliseconds delay = m_retryDelays.value(m_failuresInARow, m_retryDelays.constLast());
    ++m_failuresInARow;
    m_nextLaunchAttempt = QDateTime::currentDateTime().addMSecs(delay.count());
    m_retryTimer->start(delay);
    // Another program held the ports: the node is tried again as soon as they are free, not
    // only when the wait is over.
    if (m_daemon.lastStartMetTakenPorts())
        m_portWatch->start();
    // The time with its seconds: the first tries come a few seconds apart.
    QString format = QLocale().timeFormat(QLocale::ShortFormat);
    // For example, "HH:mm" becomes "HH:mm:ss" and "h:mm AP" becomes "h:mm:ss AP".
    if (!format.contains(u's'))
        format.replace(u"mm"_s, u"mm:ss"_s);
    const QString when = QLocale().toString(m_nextLaunchAttempt->time(), format);
    qCDebug(lcIPFSState).noquote() << u"Failed to launch: "_s + why + u", will try again at "_s + when;
    // Both values go in through one arg() call, so a "%2" that happens to be in the reason is not
    // replaced.
    setReasonIPFSNotRunning(Tr::tr("%1 Trying again at %2.").arg(why.endsWith(u'.') ? why : why + u'.', when));
}

// Reached when the wait is over or when watchPorts() cuts it short. Things may have changed since
// the failure, so the conditions are checked afresh.
void IPFSState::retryLaunch()
{
    m_nextLaunchAttempt.reset();
    const QVariant launchState = QSettings().value(QLatin1String(lastUserLaunchStateKey));
    if (launchState.isValid() && !launchState.toBool())
        return; // switched off meanwhile
    if (m_online || m_daemon.daemonRunning() || m_daemon.settingUp()) {
        // Up again by other means, or on its way: a later failure asks again.
        return;
    }
    // A failure is taken up inside: the reason is shown and the next try is set.
    QCoro::connect(launchNode(), this, [](const Result<> &) {});
}

// Runs each second after a launch that met taken ports, and brings the planned retry forward.
void IPFSState::watchPorts()
{
    // Without a planned retry there is nothing to bring forward. This is also how the watch ends
    // after pauseRefreshing(), which stops only the retry timer.
    if (!m_retryTimer->isActive()) {
        m_portWatch->stop();
        return;
    }
    if (!m_daemon.portRangesFree())
        return;
    qCDebug(lcIPFSState) << "The node's ports are free again; trying to launch it now";
    // Both timers stop before the launch, or the old retry could still fire during it.
    m_portWatch->stop();
    m_retryTimer->stop();
    retryLaunch();
}

// Signals only a real change, as the setters below do, so repeated calls with the same value cause
// no updates.
void IPFSState::setReasonIPFSNotRunning(const QString &reason)
{
    if (m_reasonIPFSNotRunning == reason)
        return;
    m_reasonIPFSNotRunning = reason;
    Q_EMIT reasonIPFSNotRunningChanged();
}

void IPFSState::setShowingStatus(bool showing)
{
    if (m_isShowingStatus != showing) {
        m_isShowingStatus = showing;
        Q_EMIT isShowingStatusChanged();
    }
}

void IPFSState::setShowingStatusWindow(bool showing)
{
    if (m_isShowingStatusWindow != showing) {
        m_isShowingStatusWindow = showing;
        Q_EMIT isShowingStatusWindowChanged();
    }
}

void IPFSState::setOperating(bool operating)
{
    if (m_isOperating != operating) {
        m_isOperating = operating;
        Q_EMIT isOperatingChanged();
    }
}

void IPFSState::setOnline(bool online)
{
    // Done on each successful probe, not only on the change to online, so a retry planned
    // meanwhile is dropped too. With the count at 0, the next failure starts again at the first
    // delay.
    if (online) {
        setReasonIPFSNotRunning({});
        m_failuresInARow = 0;
        m_retryTimer->stop();
        m_portWatch->stop();
        m_nextLaunchAttempt.reset();
    }
    if (m_online != online) {
        m_online = online;
        Q_EMIT onlineChanged();
    }
}

void IPFSState::setApiPort(quint16 port)
{
    if (m_apiPort != port) {
        m_apiPort = port;
        Q_EMIT apiPortChanged();
    }
}

void IPFSState::setGatewayPort(quint16 port)
{
    if (m_gatewayPort != port) {
        m_gatewayPort = port;
        Q_EMIT gatewayPortChanged();
    }
}

void IPFSState::setSwarmPort(quint16 port)
{
    if (m_swarmPort != port) {
        m_swarmPort = port;
        Q_EMIT swarmPortChanged();
    }
}

void IPFSState::setCalculatingRepoSize(bool calculating)
{
    if (m_isCalculatingRepoSize != calculating) {
        m_isCalculatingRepoSize = calculating;
        Q_EMIT isCalculatingRepoSizeChanged();
    }
}

// An invalid QVariant means that no size has been measured yet, as distinct from a size of 0.
QVariant IPFSState::repoSizeValue() const
{
    return m_repoSize ? QVariant(*m_repoSize) : QVariant();
}

QString IPFSState::getGateway() const
{
    return u"http://127.0.0.1:"_s + QString::number(m_gatewayPort);
}

// The probe uses this object's own network manager, not runAPICommand(), so it does not wait for a
// turn in the daemon's queue.
QCoro::Task<> IPFSState::updateOnlineStatus()
{
    const QPointer<IPFSState> self(this);
    const QNetworkRequest request =
        IPFSDaemon::nodeRequest(QUrl(u"http://127.0.0.1:"_s + QString::number(m_apiPort) + u"/webui"_s), 5);
    const std::unique_ptr<QNetworkReply> reply(co_await m_network->get(request));
    if (!self)
        co_return;
    // Without an answer the attribute is invalid and toInt() gives 0, which counts as offline just
    // like any status but 200.
    const bool online = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    setOnline(online);
    if (online)
        co_await updateServerInfo();
}

// Reads the peer ID for "id" and treats any other path as a version reply. Each failure gives an
// empty string.
QCoro::Task<QString> IPFSState::apiText(QString path)
{
    const Result<QByteArray> body = co_await m_daemon.runAPICommand(path, QueryArguments(), 30);
    if (!body)
        co_return QString();
    const auto json = ReplyFields::parseObject(*body, "reply");
    if (!json)
        co_return QString();
    if (path == u"id"_s)
        co_return ipfsIdFromJson(*json).map([](const IPFSID &id) { return id.id; }).value_or(QString());
    co_return ipfsVersionFromJson(*json).map([](const IPFSVersion &v) { return v.version; }).value_or(QString());
}

// Gives nothing when the call fails, so that callers can keep the count they have; a reply that
// cannot be parsed counts as 0.
QCoro::Task<std::optional<qint64>> IPFSState::countPeers()
{
    const Result<QByteArray> peers = co_await m_daemon.runAPICommand(u"swarm/peers"_s, QueryArguments(), 30);
    if (!peers)
        co_return std::nullopt;
    co_return ReplyFields::parseObject(*peers, "IPFSPeers")
        .and_then(ipfsPeersFromJson)
        .map([](const IPFSPeers &p) { return p.count(); })
        .value_or(0);
}

// Collects the facts in a local value and publishes them at once, so no half-filled state is
// shown. A failed call does not stop the others.
QCoro::Task<> IPFSState::updateServerInfo()
{
    const QPointer<IPFSState> self(this);
    ServerInfo info;
    info.hostName = QSysInfo::machineHostName();
    info.version = QCoreApplication::applicationVersion();
    info.ipfsPeerID = co_await apiText(u"id"_s);
    info.ipfsVersion = co_await apiText(u"version"_s);
    if (const std::optional<qint64> peers = co_await countPeers())
        info.ipfsPeerCount = *peers;
    if (self)
        setServerInfo(info);
}

// Signals without comparing; sampleTraffic() therefore checks for a changed count before calling
// it.
void IPFSState::setServerInfo(const ServerInfo &info)
{
    m_serverInfo = info;
    qCDebug(lcIPFSState).noquote() << u"Updated ServerInfo: "_s + describe(info);
    Q_EMIT serverInfoChanged();
}

void IPFSState::addBandwidthSample(const IPFSBandwidth &sample, std::optional<qint64> second)
{
    // A second sample for the same second replaces the first. At one sample every 5 seconds, a
    // minute adds about 12 entries.
    m_bandwidths.insert(second.value_or(QDateTime::currentSecsSinceEpoch()), sample);
    while (m_bandwidths.size() > maxBandwidthSamples)
        m_bandwidths.erase(m_bandwidths.begin());
    Q_EMIT bandwidthsChanged();
}

QCoro::Task<> IPFSState::sampleTraffic()
{
    if (!m_online)
        co_return;
    const QPointer<IPFSState> self(this);
    const Result<IPFSBandwidth> sample = co_await m_daemon.getBandwidthStats();
    if (sample && self)
        addBandwidthSample(*sample);
    // Peers come and go far more often than the node's other facts: their count follows the node
    // at the pace of the traffic.
    if (!self || !m_serverInfo)
        co_return;
    const std::optional<qint64> peers = co_await countPeers();
    // Checked again because the wait may have outlasted the object or the node's time online. The
    // copy below changes the count alone and keeps the other facts.
    if (self && peers && m_online && m_serverInfo && m_serverInfo->ipfsPeerCount != *peers) {
        ServerInfo info = *m_serverInfo;
        info.ipfsPeerCount = *peers;
        setServerInfo(info);
    }
}

void IPFSState::pauseRefreshing()
{
    // A shutdown: no try to launch follows it.
    m_retryTimer->stop();
    m_nextLaunchAttempt.reset();
    for (QTimer *timer : {m_refreshRateTimer.data(), m_refreshTrafficTimer.data()})
        if (timer)
            timer->stop();
}

// Does not bring back a retry dropped by pauseRefreshing(). Timers already running are left alone,
// since start() would begin their interval anew and delay the next probe.
void IPFSState::resumeRefreshing()
{
    for (QTimer *timer : {m_refreshRateTimer.data(), m_refreshTrafficTimer.data()})
        if (timer && !timer->isActive())
            timer->start();
}

// Zero timers run these steps from the event loop, after the caller has returned, and drop them if
// this object is destroyed first. The port is copied now, so listeners get the one set at this
// launch.
void IPFSState::onDaemonLaunched()
{
    const quint16 port = m_apiPort;
    QTimer::singleShot(0, this, [this] { Q_EMIT daemonLaunched(); });
    QTimer::singleShot(0, this, [] {
        Model::NotificationCenter::instance().post(
            Model::NotificationName::publishedFoldersDashboardProcessUnpublishedFolders);
    });
    QTimer::singleShot(0, this, [port] {
        Model::NotificationCenter::instance().post(Model::NotificationName::updateArticleViewRuleList,
                                                   QVariant::fromValue(port));
    });
    QTimer::singleShot(0, this, [] {
        Model::NotificationCenter::instance().post(Model::NotificationName::keyManagerReloadUI);
    });
}

// A call made while another is measuring returns success at once, without a new size.
QCoro::Task<Result<>> IPFSState::calculateRepoSize()
{
    if (m_isCalculatingRepoSize)
        co_return {};
    setCalculatingRepoSize(true);
    const QPointer<IPFSState> self(this);
    // Clears the flag on every way out, including the early errors; otherwise later calls would
    // return without measuring.
    const auto done = qScopeGuard([self] {
        if (self)
            self->setCalculatingRepoSize(false);
    });
    const QString repoPath = IPFSCommand::repoPath();
    if (!QFileInfo::exists(repoPath)) {
        co_return fail(VorletError::DirectoryNotExistsError, ErrorCode::NotFound,
                       Tr::tr("The IPFS repository folder is missing."), repoPath);
    }
    const Result<QByteArray> body = co_await m_daemon.runAPICommand(u"repo/stat"_s, QueryArguments(), 30);
    if (!body)
        co_return fail(body.error());
    const Result<IPFSRepoState> repo = ReplyFields::parseObject(*body, "IPFSRepoState").and_then(ipfsRepoStateFromJson);
    if (!repo)
        co_return fail(repo.error());
    // Compares canonical paths, so a symbolic link to the same folder still matches. A reported
    // path that does not exist here gives an empty text and so never matches.
    if (QFileInfo(repo->repoPath).canonicalFilePath() != QFileInfo(repoPath).canonicalFilePath()) {
        co_return fail(VorletError::IPFSAPIError, ErrorCode::Node,
                       Tr::tr("Another IPFS node answers on the node's port."),
                       u"repo/stat: "_s + repo->repoPath + u" is not "_s + repoPath);
    }
    if (self && m_repoSize != repo->repoSize) {
        m_repoSize = repo->repoSize;
        Q_EMIT repoSizeChanged();
    }
    co_return {};
}

// Uses powers of 1000 and one decimal: 1500000 gives "1.5 MB" in an English locale.
QString IPFSState::formatByteCount(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace Vorlet::Ipfs
