#pragma once

#include <QCoroTask>
#include <QString>

namespace Vorlet::Ipfs {

class IPFSDaemon;

// The node's start retries: another program may take a port between the set-up's look and
// the node's bind. A node that ends as it starts on a taken port is launched again on fresh
// ports, and one that runs without its swarm listener is stopped and launched again on a free
// swarm port; a few times in a row at most, before the node's state hears of the failure.
class StartRetries final
{
    Q_DISABLE_COPY_MOVE(StartRetries)
public:
    explicit StartRetries(IPFSDaemon &daemon) : m_daemon(daemon) {}

    // A launch asked for: the retries count from none again.
    void resetCount() { m_portRetries = 0; }
    // A node is launched: it has said nothing yet.
    void launching();
    // The node said it is ready; false when it is being restarted for its swarm port instead.
    bool nodeReady();
    // The node said something on its error output.
    void errorOutput();
    // The child ended; one that ends before it said it is ready failed to start.
    void nodeEnded(qint32 status);
    // The node is stopped to start again on a free swarm port.
    bool restarting() const { return m_restarting; }

private:
    // Restarts the node once it said it is ready when its swarm port was taken; true when it
    // does.
    bool restartForSwarmPort();
    // The node ended as it started because a port it was given was taken after the set-up
    // chose it: the ports now taken are chosen again and the node is launched at once. `why`
    // reaches the state only when no other port is free.
    QCoro::Task<> relaunchOnFreshPorts(QString why);
    // The node started without its swarm listener, whose port was taken: it is stopped and
    // launched again on a free one.
    QCoro::Task<> restartOnFreshPorts();
    // With the turn held: chooses the taken ports again and launches.
    QCoro::Task<> relaunchInTurn(QString why);

    IPFSDaemon &m_daemon;
    bool m_ready = false;          // the node launched last said it is ready
    int m_portRetries = 0;         // launches on fresh ports since the last launch asked for
    bool m_swarmPortTaken = false; // the node launched last could not listen on its swarm port
    bool m_restarting = false;     // the node is stopped to start again on a free swarm port
};

} // namespace Vorlet::Ipfs
