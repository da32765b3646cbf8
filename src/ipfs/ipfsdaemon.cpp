#include "ipfsdaemon.h"

#include "ipfsdaemonlog.h"
#include "ipfsstate.h"
#include "tr.h"

#include <platform/poolwork.h>

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTimer>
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
    m_process.kill();
}

IPFSDaemon &IPFSDaemon::shared()
{
    static IPFSDaemon *daemon = [] {
        auto *made = new IPFSDaemon; // lives until the process ends
        // The quit sequence shuts the node down; a process that ends any other way (a test, a
        // failed start) still takes the node it launched with it instead of leaving it behind.
        qAddPostRoutine([] { shared().m_process.kill(); });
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

QString commandFailure(const IPFSCommandResult &result)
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
    m_retries.resetCount();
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
    m_output.clear();
    const IPFSCommand daemon({u"daemon"_s, u"--migrate"_s, u"--enable-namesys-pubsub"_s,
                              u"--enable-pubsub-experiment"_s});
    // The child belongs to this controller, so the handlers never outlive it.
    m_retries.launching();
    Result<QProcess *> child = co_await daemon.runStreaming(
        this, [this](const QByteArray &chunk) { onDaemonOutput(chunk); },
        [this](const QByteArray &chunk) { onDaemonError(chunk); },
        [this, launch = m_process.nextLaunch()](qint32 status) {
            if (m_process.isLatest(launch)) // not a child of an earlier launch, ended by this one
                m_retries.nodeEnded(status);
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
    m_process.adopt(*child);
    m_shuttingDown = false;
    if (m_state)
        m_state->resumeRefreshing();
    co_return {};
}

void IPFSDaemon::onDaemonOutput(const QByteArray &chunk)
{
    m_output.readOutput(chunk, [this] {
        if (!m_retries.nodeReady())
            return false;
        afterLaunch();
        return true;
    });
}

void IPFSDaemon::onDaemonError(const QByteArray &chunk)
{
    m_output.readError(chunk);
    // The swarm does without a listener it cannot bind; the node still starts.
    m_retries.errorOutput();
    setOperating(false);
}

bool IPFSDaemon::portRangesFree() const
{
    return scoutPort(m_portRanges.swarm.first, m_portRanges.swarm.last)
           && scoutPort(m_portRanges.api.first, m_portRanges.api.last)
           && scoutPort(m_portRanges.gateway.first, m_portRanges.gateway.last);
}

bool IPFSDaemon::daemonRunning() const
{
    return m_process.running();
}

void IPFSDaemon::afterLaunch()
{
    QTimer::singleShot(500ms, this, [this] {
        if (!m_shuttingDown && !m_retries.restarting())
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
    return m_stop.run(within.value_or(m_shutdownTimeout));
}

} // namespace Vorlet::Ipfs
