#include "startretries.h"

#include "ipfsdaemon.h"
#include "ipfsdaemonlog.h"
#include "ipfsstate.h"
#include "tr.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace Vorlet::Ipfs {

// Launches in a row on fresh ports after another program took one of the node's.
static constexpr int mostPortRetries = 3;

void StartRetries::launching()
{
    m_ready = false;
    m_swarmPortTaken = false;
}

bool StartRetries::nodeReady()
{
    m_ready = true;
    return !restartForSwarmPort();
}

void StartRetries::errorOutput()
{
    // The warning and the readiness line come on two pipes, in either order.
    if (!m_swarmPortTaken && m_daemon.m_swarmPort && m_daemon.m_output.saysSwarmPortTaken(*m_daemon.m_swarmPort)) {
        m_swarmPortTaken = true;
        restartForSwarmPort();
    }
}

bool StartRetries::restartForSwarmPort()
{
    if (!m_ready || !m_swarmPortTaken || m_restarting || m_daemon.m_shuttingDown || m_portRetries >= mostPortRetries)
        return false;
    // It runs, but peers cannot reach it: it starts again on a port of its own, before the
    // state hears of it when the warning came first.
    ++m_portRetries;
    m_restarting = true;
    m_ready = false;
    restartOnFreshPorts();
    return true;
}

void StartRetries::nodeEnded(qint32 status)
{
    if (m_daemon.m_shuttingDown || m_ready || m_restarting)
        return; // stopped on purpose, or a node that ran: the probe sees it gone
    IPFSCommandResult ended;
    ended.status = status;
    ended.err = m_daemon.m_output.errorTail();
    const QString why = Tr::tr("The IPFS node stopped as it started: %1").arg(commandFailure(ended));
    qCInfo(lcIPFSDaemon).noquote() << why;
    // Another program may take a port between the set-up's look and the node's bind; the user
    // need not hear of it while other ports are free.
    if (m_daemon.m_output.saysAddressInUse() && m_portRetries < mostPortRetries) {
        ++m_portRetries;
        relaunchOnFreshPorts(why);
        return;
    }
    m_daemon.setOperating(false);
    m_daemon.m_portsTaken = m_daemon.m_output.saysAddressInUse();
    if (m_daemon.m_state)
        m_daemon.m_state->startFailed(why);
}

QCoro::Task<> StartRetries::relaunchOnFreshPorts(QString why)
{
    const ActorQueue::Turn turn = co_await m_daemon.m_queue.enter();
    if (m_daemon.m_shuttingDown || m_daemon.daemonRunning())
        co_return; // stopped meanwhile, or launched again by someone else
    co_await relaunchInTurn(std::move(why));
}

QCoro::Task<> StartRetries::restartOnFreshPorts()
{
    const ActorQueue::Turn turn = co_await m_daemon.m_queue.enter();
    qCInfo(lcIPFSDaemon) << "The swarm port was taken as the node started, starting it again";
    const IPFSCommand stop({u"shutdown"_s});
    (void)co_await m_daemon.runInTurn(stop, m_daemon.m_shutdownTimeout);
    co_await m_daemon.m_process.end(m_daemon.m_shutdownTimeout, 1s);
    m_restarting = false;
    if (m_daemon.m_shuttingDown)
        co_return;
    co_await relaunchInTurn(QString());
}

QCoro::Task<> StartRetries::relaunchInTurn(QString why)
{
    IPFSDaemon &daemon = m_daemon;
    const NodePortRanges &ranges = daemon.m_portRanges;
    const auto taken = [](const std::optional<quint16> &port) { return port && !IPFSDaemon::scoutPort(*port, *port); };
    bool ok = true;
    if (taken(daemon.m_swarmPort))
        ok = co_await daemon.setPort(u"swarm"_s, ranges.swarm, &IPFSCommand::updateSwarmPort, &daemon.m_swarmPort);
    if (ok && taken(daemon.m_apiPort)) {
        ok = co_await daemon.setPort(u"API"_s, ranges.api, &IPFSCommand::updateAPIPort, &daemon.m_apiPort);
        ok = ok
             && co_await daemon.writeConfig(u"API.HTTPHeaders.Access-Control-Allow-Origin"_s,
                                            QJsonDocument(IPFSDaemon::allowedOrigins(*daemon.m_apiPort)),
                                            u"Updated parameters for Access Control Allow Origin"_s,
                                            u"Unable to set parameters for Access Control Allow Origin"_s);
    }
    if (ok && taken(daemon.m_gatewayPort))
        ok = co_await daemon.setPort(u"gateway"_s, ranges.gateway, &IPFSCommand::updateGatewayPort,
                                     &daemon.m_gatewayPort);
    if (!ok) {
        daemon.setOperating(false);
        if (daemon.m_state)
            daemon.m_state->startFailed(why.isEmpty() ? daemon.m_setupFailure : why);
        co_return;
    }
    qCInfo(lcIPFSDaemon) << "A port was taken as the node started, launching again";
    const Result<> launched = co_await daemon.launchInTurn();
    if (!launched && daemon.m_state)
        daemon.m_state->startFailed(launched.error().message);
}

} // namespace Vorlet::Ipfs
