#pragma once

#include <QByteArray>
#include <QHash>

#include <memory>
#include <mutex>

namespace IpfsNode::P2p {

// The inbound streams one peer holds open, by protocol, across all its connections. Each
// protocol has its own share: a peer that holds its share of one protocol has its next stream
// of that protocol refused, while its streams of other protocols, and other peers, go on.
class StreamQuota final : public std::enable_shared_from_this<StreamQuota>
{
public:
    // One open stream's place; given back when destroyed.
    class Claim final
    {
    public:
        Claim(std::shared_ptr<StreamQuota> quota, QByteArray protocol)
            : m_quota(std::move(quota)), m_protocol(std::move(protocol)) {}
        ~Claim() { m_quota->release(m_protocol); }
        Q_DISABLE_COPY_MOVE(Claim)

    private:
        const std::shared_ptr<StreamQuota> m_quota;
        const QByteArray m_protocol;
    };

    explicit StreamQuota(int perProtocol) : m_perProtocol(perProtocol) {}
    Q_DISABLE_COPY_MOVE(StreamQuota)

    // A place for one more stream of `protocol`; none when the peer holds its share.
    std::unique_ptr<Claim> claim(const QByteArray &protocol);
    int open(const QByteArray &protocol) const;

private:
    void release(const QByteArray &protocol);

    const int m_perProtocol;
    mutable std::mutex m_lock;
    QHash<QByteArray, int> m_open;
};

} // namespace IpfsNode::P2p
