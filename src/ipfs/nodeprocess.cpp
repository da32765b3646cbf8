#include "nodeprocess.h"

#include "ipfsdaemonlog.h"

#include <QCoroSignal>
#include <QProcess>

namespace Vorlet::Ipfs {

void NodeProcess::adopt(QProcess *child)
{
    if (m_child && m_child->state() == QProcess::NotRunning)
        delete m_child.data(); // the child of an earlier launch, ended since
    m_child = child;
}

bool NodeProcess::running() const
{
    return m_child && m_child->state() != QProcess::NotRunning;
}

void NodeProcess::kill()
{
    if (m_child && m_child->state() != QProcess::NotRunning) {
        m_child->kill();
        m_child->waitForFinished(2000);
    }
}

// True once the process has ended (or is gone), false when the time ran out first.
static QCoro::Task<bool> endsWithin(QPointer<QProcess> process, std::chrono::milliseconds timeout)
{
    if (!process || process->state() == QProcess::NotRunning)
        co_return true;
    const auto finished = co_await qCoro(process.data(), &QProcess::finished, timeout);
    co_return finished.has_value() || !process || process->state() == QProcess::NotRunning;
}

QCoro::Task<> NodeProcess::end(std::chrono::milliseconds wait, std::chrono::milliseconds grace)
{
    const QPointer<QProcess> child = m_child;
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
