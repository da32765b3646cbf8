#pragma once

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace Vorlet::Ipfs {

class IPFSDaemon;

// The node's stop at the end of a run: through its own command, then by ending its process,
// the whole stop within one time limit however the node behaves. From its start, nothing new
// is asked of the node and every API call still waiting for it fails.
class NodeStop final
{
    Q_DISABLE_COPY_MOVE(NodeStop)
public:
    explicit NodeStop(IPFSDaemon &daemon) : m_daemon(daemon) {}

    // Stops the node within `budget`; never fails.
    QCoro::Task<> run(std::chrono::milliseconds budget);

private:
    IPFSDaemon &m_daemon;
};

} // namespace Vorlet::Ipfs
