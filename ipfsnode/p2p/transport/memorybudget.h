#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>

namespace IpfsNode::P2p {

// Bytes that one scope (a connection, a peer, a protocol, the whole swarm) may hold. A
// reservation is taken from this scope and every scope above it, or from none of them.
class MemoryBudget final
{
public:
    explicit MemoryBudget(qsizetype limit, std::shared_ptr<MemoryBudget> parent = nullptr);
    Q_DISABLE_COPY_MOVE(MemoryBudget)

    [[nodiscard]] bool reserve(qsizetype bytes);
    void release(qsizetype bytes);
    qsizetype used() const { return m_used; }
    qsizetype limit() const { return m_limit; }

private:
    const qsizetype m_limit;
    const std::shared_ptr<MemoryBudget> m_parent;
    std::atomic<qsizetype> m_used = 0;
};

} // namespace IpfsNode::P2p
