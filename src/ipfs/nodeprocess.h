#pragma once

#include <QCoroTask>
#include <QPointer>

#include <chrono>

class QProcess;

namespace Vorlet::Ipfs {

// The node process the controller launched last: whether it runs, which launch it came from,
// and how it is ended. The child belongs to the controller (its QObject parent).
class NodeProcess final
{
public:
    // The number of the launch that starts now; an end reported by an earlier one is stale.
    quint64 nextLaunch() { return ++m_launches; }
    bool isLatest(quint64 launch) const { return launch == m_launches; }
    // The child of the launch that went through; an earlier child that has ended since goes.
    void adopt(QProcess *child);
    [[nodiscard]] bool running() const;
    // Waits `wait` for the child to end, then asks it to (SIGTERM) and at last kills it, `grace`
    // after each.
    QCoro::Task<> end(std::chrono::milliseconds wait, std::chrono::milliseconds grace);
    // Kills the child when it still runs (waiting a little for it).
    void kill();

private:
    QPointer<QProcess> m_child;
    quint64 m_launches = 0; // launches so far
};

} // namespace Vorlet::Ipfs
