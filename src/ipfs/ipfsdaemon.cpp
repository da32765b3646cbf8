#include "ipfsdaemon.h"

#include "ipfsdaemonlog.h"
#include "ipfsstate.h"
#include "tr.h"

#include <platform/poolwork.h>

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTimer>
#include <QScopeGuard>
#include <QSettings>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace Vorlet::Ipfs {

Q_LOGGING_CATEGORY(lcIPFSDaemon, "IPFSDaemon")

static const QByteArray readinessMarker = "Daemon is ready"_ba;
// Launches in a row on fresh ports after another program took one of the node's.
static constexpr int mostPortRetries = 3;

QString describeError(const Error &error)
{
    return error.detail.isEmpty() ? error.message : error.message + u" ("_s + error.detail + u')';
}

tl::unexpected<Error> ipfsError(QString detail)
{
    return fail(VorletError::IPFSError, ErrorCode::Node, Tr::tr("The IPFS node could not do this."),
                std::move(detail));
}

tl::unexpected<Error> ipfsAPIError(QString detail)
{
    return fail(VorletError::IPFSAPIError, ErrorCode::Node,
                Tr::tr("The IPFS node did not give a usable answer."), std::move(detail));
}

IPFSDaemon::IPFSDaemon(QObject *parent) : IPFSDaemon(NodePortRanges{}, parent) {}

IPFSDaemon::IPFSDaemon(const NodePortRanges &ranges, QObject *parent)
    : QObject(parent), m_portRanges(ranges), m_network(new QNetworkAccessManager(this))
{
    qCInfo(lcIPFSDaemon) << "IPFS Daemon Init";
}

IPFSDaemon::~IPFSDaemon()
{
    // Only a controller made for a while (not the shared one) ever goes away: its node goes too,
    // and each API call still waiting for its answer fails now, as at a shutdown, instead of
    // waiting for ever on a reply that goes with the network access.
    m_shuttingDown = true;
    abortPendingCalls();
    killChild();
}

void IPFSDaemon::killChild()
{
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->kill();
        m_daemon->waitForFinished(2000);
    }
}

IPFSDaemon &IPFSDaemon::shared()
{
    static IPFSDaemon *daemon = [] {
        auto *made = new IPFSDaemon; // lives until the process ends
        // The quit sequence shuts the node down; a process that ends any other way (a test, a
        // failed start) still takes the node it launched with it instead of leaving it behind.
        qAddPostRoutine([] { shared().killChild(); });
        return made;
    }();
    return *daemon;
}

void IPFSDaemon::attachState(IPFSState *state)
{
    m_state = state;
}

void IPFSDaemon::usePorts(quint16 swarm, quint16 api, quint16 gateway)
{
    m_swarmPort = swarm;
    m_apiPort = api;
    m_gatewayPort = gateway;
    if (m_state) {
        m_state->setSwarmPort(swarm);
        m_state->setApiPort(api);
        m_state->setGatewayPort(gateway);
    }
}

void IPFSDaemon::setOperating(bool operating)
{
    if (m_state)
        m_state->setOperating(operating);
}

QCoro::Task<Result<IPFSCommandResult>> IPFSDaemon::runInTurn(IPFSCommand command,
                                                             std::optional<std::chrono::milliseconds> timeout)
{
    // The child runs on a pool thread; the caller holds the turn, so the queue waits meanwhile.
    // (g++ 12 destroys a temporary inside a co_await expression twice: keep them in locals.)
    const QFuture<Result<IPFSCommandResult>> future =
        PoolWork::run([command, timeout] { return command.run(timeout); });
    Result<IPFSCommandResult> result = co_await future;
    co_return result;
}

QCoro::Task<Result<IPFSCommandResult>> IPFSDaemon::runCommand(IPFSCommand command)
{
    const ActorQueue::Turn turn = co_await m_queue.enter();
    Result<IPFSCommandResult> result = co_await runInTurn(std::move(command));
    co_return result;
}

std::optional<quint16> IPFSDaemon::scoutPort(quint16 first, quint16 last)
{
    for (int port = first; port <= last; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            continue;
        // Connections of an earlier run still closing (TIME_WAIT) do not hold the port: the
        // node binds it the same way. A listener still does.
        const int reuse = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(quint16(port));
        const bool usable = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
                            && ::listen(fd, 128) == 0;
        ::close(fd);
        if (usable)
            return quint16(port);
    }
    return std::nullopt;
}

QJsonArray IPFSDaemon::peeringPeers()
{
    // Peers the node keeps connections to, from the settings: a list of {"ID", "Addrs"} objects.
    // None is built in: a fixed list of public peers goes stale as services close, and one that
    // names no real peer only sends dials nobody answers. Entries without an identity or with
    // an address that is not text are left out, so one bad entry cannot stop the set-up.
    QJsonArray peers;
    const QJsonArray configured = QJsonValue::fromVariant(QSettings().value(QLatin1String(peeringPeersKey))).toArray();
    for (const QJsonValue &entry : configured) {
        const QString id = entry[u"ID"_s].toString();
        const QJsonValue addresses = entry[u"Addrs"_s];
        const QJsonArray list = addresses.toArray();
        const bool textOnly = std::all_of(list.begin(), list.end(), [](const QJsonValue &a) { return a.isString(); });
        if (id.isEmpty() || !addresses.isArray() || !textOnly) {
            qCInfo(lcIPFSDaemon) << "Skipped a peering peer without an identity or with bad addresses";
            continue;
        }
        peers.append(QJsonObject{{u"ID"_s, id}, {u"Addrs"_s, addresses}});
    }
    return peers;
}

QJsonArray IPFSDaemon::allowedOrigins(quint16 apiPort)
{
    // Only pages the node itself serves on loopback may call its API from a browser; the
    // application talks to it directly and needs no origin at all.
    const QString port = QString::number(apiPort);
    return {QString(u"http://127.0.0.1:"_s + port), QString(u"http://localhost:"_s + port)};
}

// What a failed command said, for the user: the last line it wrote on standard error (bounded),
// else its exit status.
static QString commandFailure(const IPFSCommandResult &result)
{
    static constexpr qsizetype longest = 200;
    const QStringList lines = QString::fromUtf8(result.err.right(4096)).split(u'\n', Qt::SkipEmptyParts);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const QString text = line->trimmed();
        if (!text.isEmpty())
            return text.size() > longest ? text.left(longest) + u'…' : text;
    }
    return Tr::tr("the node program ended with status %1").arg(result.status);
}

QCoro::Task<bool> IPFSDaemon::setPort(QString name, PortRange range, IPFSCommand (*builder)(quint16),
                                      std::optional<quint16> *port)
{
    qCInfo(lcIPFSDaemon).noquote() << u"Updating "_s + name + u" port"_s;
    QString why = Tr::tr("Unable to find open %1 port for IPFS").arg(name);
    if (const std::optional<quint16> found = scoutPort(range.first, range.last)) {
        const Result<IPFSCommandResult> result = co_await runInTurn(builder(*found));
        if (!result || result->status != 0)
            why = Tr::tr("The IPFS node's settings could not be written: %1")
                      .arg(result ? commandFailure(*result) : result.error().message);
        if (result && result->status == 0) {
            *port = *found;
            if (m_state) {
                if (port == &m_swarmPort)
                    m_state->setSwarmPort(*found);
                else if (port == &m_apiPort)
                    m_state->setApiPort(*found);
                else
                    m_state->setGatewayPort(*found);
            }
            qCInfo(lcIPFSDaemon).noquote() << u"Updated "_s + name + u" port: "_s + QString::number(*found);
            co_return true;
        }
    }
    qCInfo(lcIPFSDaemon).noquote() << u"Unable to find open "_s + name + u" port for IPFS"_s;
    m_setupFailure = why;
    m_portsTaken = m_portsTaken || why == Tr::tr("Unable to find open %1 port for IPFS").arg(name);
    co_return false;
}

QCoro::Task<bool> IPFSDaemon::writeConfig(QString key, QJsonDocument value, QString done, QString failed)
{
    const QString json = QString::fromUtf8(value.toJson(QJsonDocument::Compact));
    const IPFSCommand command({u"config"_s, key, json, u"--json"_s});
    const Result<IPFSCommandResult> result = co_await runInTurn(command);
    const bool ok = result && result->status == 0;
    qCInfo(lcIPFSDaemon).noquote() << (ok ? done : failed);
    co_return ok;
}

QCoro::Task<> IPFSDaemon::setup(bool andLaunch)
{
    if (m_settingUp)
        co_return;
    m_settingUp = true;
    const ActorQueue::Turn turn = co_await m_queue.enter();
    qCInfo(lcIPFSDaemon) << "Setting up IPFS";
    const auto done = qScopeGuard([this] { m_settingUp = false; });
    m_setupFailure.clear();
    m_portsTaken = false;

    // A repository is initialised once it holds its configuration; anything else in the
    // folder (a stray file, a half-made repository) does not count.
    const QDir repo(IPFSCommand::repoPath());
    if (!repo.exists(u"config"_s)) {
        qCInfo(lcIPFSDaemon) << "Initializing IPFS config";
        const IPFSCommand command({u"init"_s});
        const Result<IPFSCommandResult> init = co_await runInTurn(command);
        if (!init || init->status != 0) {
            qCInfo(lcIPFSDaemon) << "Error Initializing IPFS";
            m_setupFailure = Tr::tr("The IPFS repository could not be created: %1")
                                 .arg(init ? commandFailure(*init) : init.error().message);
            co_return;
        }
        qCInfo(lcIPFSDaemon) << "IPFS Initialized";
    }
    // A node left running on this repository by an earlier run still holds its ports: it is
    // stopped first, so the set-up finds them free and the addresses stay as they were.
    if (repo.exists(u"api"_s)) {
        const IPFSCommand stopLeftover({u"shutdown"_s});
        (void)co_await runInTurn(stopLeftover, m_shutdownTimeout);
    }
    const Result<QString> executable = IPFSCommand::executablePath();
    qCInfo(lcIPFSDaemon).noquote() << u"Verifying IPFS repo version\nAt path: "_s
                                          + QUrl::fromLocalFile(repo.path()).toString() + u"\nVia exe: "_s
                                          + (executable ? QUrl::fromLocalFile(*executable).toString()
                                                        : describeError(executable.error()));

    if (!co_await setPort(u"swarm"_s, m_portRanges.swarm, &IPFSCommand::updateSwarmPort, &m_swarmPort))
        co_return;
    if (!co_await setPort(u"API"_s, m_portRanges.api, &IPFSCommand::updateAPIPort, &m_apiPort))
        co_return;
    if (!co_await setPort(u"gateway"_s, m_portRanges.gateway, &IPFSCommand::updateGatewayPort, &m_gatewayPort))
        co_return;

    qCInfo(lcIPFSDaemon) << "Updating peers";
    co_await writeConfig(u"Peering.Peers"_s, QJsonDocument(peeringPeers()), u"Updated peers"_s, u"Unable to set peers for IPFS"_s);

    qCInfo(lcIPFSDaemon) << "Updating parameters for Swarm Connection Manager";
    const QJsonObject connMgr{{u"GracePeriod"_s, u"20s"_s}, {u"HighWater"_s, 240}, {u"LowWater"_s, 120},
                              {u"Type"_s, u"basic"_s}};
    if (!co_await writeConfig(u"Swarm.ConnMgr"_s, QJsonDocument(connMgr), u"Updated parameters for Swarm Connection Manager"_s,
                              u"Unable to set parameters for Swarm Connection Manager"_s))
        co_return;

    qCInfo(lcIPFSDaemon) << "Updating parameters for Access Control Allow Origin";
    if (!co_await writeConfig(u"API.HTTPHeaders.Access-Control-Allow-Origin"_s, QJsonDocument(allowedOrigins(*m_apiPort)),
                              u"Updated parameters for Access Control Allow Origin"_s,
                              u"Unable to set parameters for Access Control Allow Origin"_s))
        co_return;

    qCInfo(lcIPFSDaemon) << "Updating parameters for Access Control Allow Methods";
    const QJsonArray methods{u"PUT"_s, u"POST"_s};
    co_await writeConfig(u"API.HTTPHeaders.Access-Control-Allow-Methods"_s, QJsonDocument(methods),
                         u"Updated parameters for Access Control Allow Methods"_s,
                         u"Unable to set parameters for Access Control Allow Methods"_s);
    qCInfo(lcIPFSDaemon) << "IPFS Setup Completed";
    if (andLaunch)
        (void)co_await launchInTurn();
}

QCoro::Task<Result<>> IPFSDaemon::launch()
{
    const ActorQueue::Turn turn = co_await m_queue.enter();
    m_portRetries = 0;
    Result<> result = co_await launchInTurn();
    co_return result;
}

QCoro::Task<Result<>> IPFSDaemon::launchInTurn()
{
    qCInfo(lcIPFSDaemon) << "Launching daemon";
    if (!m_swarmPort || !m_apiPort || !m_gatewayPort) {
        qCInfo(lcIPFSDaemon) << "IPFS is not ready, abort launching process, trying to setup again.";
        const QString why = m_setupFailure;
        setup(true); // queued behind this operation; not awaited
        if (!why.isEmpty())
            co_return fail(VorletError::IPFSError, ErrorCode::Node, why, u"launch: no ports set up"_s);
        co_return ipfsError(u"launch: no ports set up"_s);
    }
    // Stops a node left running on this repository, by an earlier run or by this one.
    const IPFSCommand stopLeftover({u"shutdown"_s});
    (void)co_await runInTurn(stopLeftover, m_shutdownTimeout);
    setOperating(true);
    m_outputTail.clear();
    const IPFSCommand daemon({u"daemon"_s, u"--migrate"_s, u"--enable-namesys-pubsub"_s,
                              u"--enable-pubsub-experiment"_s});
    // The child belongs to this controller, so the handlers never outlive it.
    m_ready = false;
    m_swarmPortTaken = false;
    m_errorTail.clear();
    Result<QProcess *> child = co_await daemon.runStreaming(
        this, [this](const QByteArray &chunk) { onDaemonOutput(chunk); },
        [this](const QByteArray &chunk) { onDaemonError(chunk); },
        [this, launch = ++m_launches](qint32 status) {
            if (launch == m_launches) // not a child of an earlier launch, ended by this one
                onDaemonEnded(status);
        });
    if (!child) {
        const QString cause = describeError(child.error());
        qCCritical(lcIPFSDaemon).noquote() << u"Failed to launch daemon: error when running IPFS process, cause: "_s + cause;
        qCInfo(lcIPFSDaemon).noquote() << u"Failed to launch daemon: "_s + cause;
        setOperating(false);
        m_portsTaken = false;
        co_return fail(VorletError::IPFSError, ErrorCode::Node,
                       Tr::tr("The IPFS node could not be started: %1").arg(child.error().message), u"launch: "_s + cause);
    }
    if (m_daemon && m_daemon->state() == QProcess::NotRunning)
        delete m_daemon.data(); // the child of an earlier launch, ended since
    m_daemon = *child;
    m_shuttingDown = false;
    if (m_state)
        m_state->resumeRefreshing();
    co_return {};
}

void IPFSDaemon::onDaemonOutput(const QByteArray &chunk)
{
    qCDebug(lcIPFSDaemon).noquote() << u"[IPFS stdout]\n"_s + textOrByteCount(chunk);
    // The marker may arrive split over two chunks: look for it in the end of the previous
    // chunk joined to this one, and keep only what may still begin a marker.
    const QByteArray text = m_outputTail + chunk;
    qsizetype from = 0;
    qsizetype found;
    while ((found = text.indexOf(readinessMarker, from)) >= 0) {
        from = found + readinessMarker.size();
        qCInfo(lcIPFSDaemon) << "Daemon launched";
        m_ready = true;
        if (restartForSwarmPort())
            break;
        afterLaunch();
    }
    m_outputTail = text.mid(qMax(from, text.size() - (readinessMarker.size() - 1)));
}

void IPFSDaemon::onDaemonError(const QByteArray &chunk)
{
    qCDebug(lcIPFSDaemon).noquote() << u"[IPFS error]\n"_s + textOrByteCount(chunk);
    m_errorTail = QByteArray(m_errorTail + chunk).right(4096);
    // The swarm does without a listener it cannot bind; the node still starts. The warning
    // and the readiness line come on two pipes, in either order.
    if (!m_swarmPortTaken && m_swarmPort
        && m_errorTail.contains(QByteArray("cannot listen on /ip4/0.0.0.0/tcp/" + QByteArray::number(*m_swarmPort) + ": "))
        && m_errorTail.toLower().contains("address already in use")) {
        m_swarmPortTaken = true;
        restartForSwarmPort();
    }
    setOperating(false);
}

bool IPFSDaemon::restartForSwarmPort()
{
    if (!m_ready || !m_swarmPortTaken || m_restarting || m_shuttingDown || m_portRetries >= mostPortRetries)
        return false;
    // It runs, but peers cannot reach it: it starts again on a port of its own, before the
    // state hears of it when the warning came first.
    ++m_portRetries;
    m_restarting = true;
    m_ready = false;
    restartOnFreshPorts();
    return true;
}

void IPFSDaemon::onDaemonEnded(qint32 status)
{
    if (m_shuttingDown || m_ready || m_restarting)
        return; // stopped on purpose, or a node that ran: the probe sees it gone
    IPFSCommandResult ended;
    ended.status = status;
    ended.err = m_errorTail;
    const QString why = Tr::tr("The IPFS node stopped as it started: %1").arg(commandFailure(ended));
    qCInfo(lcIPFSDaemon).noquote() << why;
    // Another program may take a port between the set-up's look and the node's bind; the user
    // need not hear of it while other ports are free.
    if (m_errorTail.contains("address already in use") && m_portRetries < mostPortRetries) {
        ++m_portRetries;
        relaunchOnFreshPorts(why);
        return;
    }
    setOperating(false);
    m_portsTaken = m_errorTail.contains("address already in use");
    if (m_state)
        m_state->startFailed(why);
}

QCoro::Task<> IPFSDaemon::relaunchOnFreshPorts(QString why)
{
    const ActorQueue::Turn turn = co_await m_queue.enter();
    if (m_shuttingDown || daemonRunning())
        co_return; // stopped meanwhile, or launched again by someone else
    co_await relaunchInTurn(std::move(why));
}

QCoro::Task<> IPFSDaemon::restartOnFreshPorts()
{
    const ActorQueue::Turn turn = co_await m_queue.enter();
    qCInfo(lcIPFSDaemon) << "The swarm port was taken as the node started, starting it again";
    const IPFSCommand stop({u"shutdown"_s});
    (void)co_await runInTurn(stop, m_shutdownTimeout);
    co_await endDaemonChild(m_shutdownTimeout, 1s);
    m_restarting = false;
    if (m_shuttingDown)
        co_return;
    co_await relaunchInTurn(QString());
}

QCoro::Task<> IPFSDaemon::relaunchInTurn(QString why)
{
    const auto taken = [](const std::optional<quint16> &port) { return port && !scoutPort(*port, *port); };
    bool ok = true;
    if (taken(m_swarmPort))
        ok = co_await setPort(u"swarm"_s, m_portRanges.swarm, &IPFSCommand::updateSwarmPort, &m_swarmPort);
    if (ok && taken(m_apiPort)) {
        ok = co_await setPort(u"API"_s, m_portRanges.api, &IPFSCommand::updateAPIPort, &m_apiPort);
        ok = ok
             && co_await writeConfig(u"API.HTTPHeaders.Access-Control-Allow-Origin"_s,
                                     QJsonDocument(allowedOrigins(*m_apiPort)),
                                     u"Updated parameters for Access Control Allow Origin"_s,
                                     u"Unable to set parameters for Access Control Allow Origin"_s);
    }
    if (ok && taken(m_gatewayPort))
        ok = co_await setPort(u"gateway"_s, m_portRanges.gateway, &IPFSCommand::updateGatewayPort, &m_gatewayPort);
    if (!ok) {
        setOperating(false);
        if (m_state)
            m_state->startFailed(why.isEmpty() ? m_setupFailure : why);
        co_return;
    }
    qCInfo(lcIPFSDaemon) << "A port was taken as the node started, launching again";
    const Result<> launched = co_await launchInTurn();
    if (!launched && m_state)
        m_state->startFailed(launched.error().message);
}

bool IPFSDaemon::portRangesFree() const
{
    return scoutPort(m_portRanges.swarm.first, m_portRanges.swarm.last)
           && scoutPort(m_portRanges.api.first, m_portRanges.api.last)
           && scoutPort(m_portRanges.gateway.first, m_portRanges.gateway.last);
}

bool IPFSDaemon::daemonRunning() const
{
    return m_daemon && m_daemon->state() != QProcess::NotRunning;
}

void IPFSDaemon::afterLaunch()
{
    QTimer::singleShot(500ms, this, [this] {
        if (!m_shuttingDown && !m_restarting)
            reportLaunch();
    });
}

QCoro::Task<> IPFSDaemon::reportLaunch()
{
    const QPointer<IPFSState> state = m_state;
    if (!state)
        co_return;
    co_await state->updateOnlineStatus();
    if (!state)
        co_return;
    state->onDaemonLaunched();
    (void)co_await state->calculateRepoSize();
    if (state)
        state->setOperating(false);
}

QCoro::Task<> IPFSDaemon::shutdown(std::optional<std::chrono::milliseconds> within)
{
    // The whole stop keeps to one time limit, however the node behaves: a quarter of it at most
    // waits for an operation that holds the node, the node's own command gets what is left but
    // a quarter, and the rest waits for the child to end before it is ended.
    const std::chrono::milliseconds budget = within.value_or(m_shutdownTimeout);
    const QDeadlineTimer deadline(budget);
    const auto left = [&deadline, budget] {
        return std::max(std::chrono::milliseconds(deadline.remainingTime()), std::min(budget, 100ms));
    };
    // Nothing new is asked of a node that is going away, and no call is left waiting on it:
    // the probe and the traffic samples pause, calls on their way end now, and those still
    // queued fail when their turn comes.
    if (m_state)
        m_state->pauseRefreshing();
    m_shuttingDown = true;
    abortPendingCalls();
    // Quitting must not wait without end behind a long add or another hung operation.
    ActorQueue::Turn turn = co_await m_queue.enter(budget / 4);
    if (!turn.holds())
        qCInfo(lcIPFSDaemon) << "Node still busy, shutting down without waiting for it";
    qCInfo(lcIPFSDaemon) << "Shutting down daemon";
    setOperating(true);
    const IPFSCommand command({u"shutdown"_s});
    const Result<IPFSCommandResult> result = co_await runInTurn(command, std::max(left() - budget / 4, 100ms));
    if (!result) {
        qCCritical(lcIPFSDaemon).noquote()
            << u"Failed to shutdown daemon: error when running IPFS process, cause: "_s + describeError(result.error());
    } else if (result->status != 0) {
        qCCritical(lcIPFSDaemon).noquote()
            << u"Failed to shutdown daemon: process returned "_s + QString::number(result->status)
                   + u"\n[stdout]\n"_s + textOrByteCount(result->out) + u"\n[stderr]\n"_s
                   + textOrByteCount(result->err);
    } else {
        qCInfo(lcIPFSDaemon) << "Daemon shut down";
    }
    co_await endDaemonChild(left(), std::clamp(budget / 8, std::chrono::milliseconds(200), std::chrono::milliseconds(2000)));
    setOperating(false);
}

// True once the process has ended (or is gone), false when the time ran out first.
static QCoro::Task<bool> endsWithin(QPointer<QProcess> process, std::chrono::milliseconds timeout)
{
    if (!process || process->state() == QProcess::NotRunning)
        co_return true;
    const auto finished = co_await qCoro(process.data(), &QProcess::finished, timeout);
    co_return finished.has_value() || !process || process->state() == QProcess::NotRunning;
}

QCoro::Task<> IPFSDaemon::endDaemonChild(std::chrono::milliseconds wait, std::chrono::milliseconds grace)
{
    const QPointer<QProcess> child = m_daemon;
    if (co_await endsWithin(child, wait))
        co_return;
    qCInfo(lcIPFSDaemon) << "Daemon did not stop in time, ending it";
    child->terminate();
    if (co_await endsWithin(child, grace))
        co_return;
    child->kill(); // a node that is stopped or hung does not act on SIGTERM
    co_await endsWithin(child, grace);
}

} // namespace Vorlet::Ipfs
