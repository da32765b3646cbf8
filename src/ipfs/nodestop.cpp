#include "nodestop.h"

#include "ipfsdaemon.h"
#include "ipfsdaemonlog.h"
#include "ipfsstate.h"

#include <QDeadlineTimer>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace Vorlet::Ipfs {

QCoro::Task<> NodeStop::run(std::chrono::milliseconds budget)
{
    // The whole stop keeps to one time limit, however the node behaves: a quarter of it at most
    // waits for an operation that holds the node, the node's own command gets what is left but
    // a quarter, and the rest waits for the child to end before it is ended.
    const QDeadlineTimer deadline(budget);
    const auto left = [&deadline, budget] {
        return std::max(std::chrono::milliseconds(deadline.remainingTime()), std::min(budget, 100ms));
    };
    // Nothing new is asked of a node that is going away, and no call is left waiting on it:
    // the probe and the traffic samples pause, calls on their way end now, and those still
    // queued fail when their turn comes.
    if (m_daemon.m_state)
        m_daemon.m_state->pauseRefreshing();
    m_daemon.m_shuttingDown = true;
    m_daemon.abortPendingCalls();
    // Quitting must not wait without end behind a long add or another hung operation.
    ActorQueue::Turn turn = co_await m_daemon.m_queue.enter(budget / 4);
    if (!turn.holds())
        qCInfo(lcIPFSDaemon) << "Node still busy, shutting down without waiting for it";
    qCInfo(lcIPFSDaemon) << "Shutting down daemon";
    m_daemon.setOperating(true);
    const IPFSCommand command({u"shutdown"_s});
    const Result<IPFSCommandResult> result = co_await m_daemon.runInTurn(command, std::max(left() - budget / 4, 100ms));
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
    co_await m_daemon.m_process.end(left(), std::clamp(budget / 8, std::chrono::milliseconds(200),
                                                       std::chrono::milliseconds(2000)));
    m_daemon.setOperating(false);
}

} // namespace Vorlet::Ipfs
