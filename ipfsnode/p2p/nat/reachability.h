#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

namespace IpfsNode::P2p {

// Whether peers on the internet can dial this node, as AutoNAT found it: Unknown until enough
// peers answered, then Public (one dialled us back) or Private (their dials failed). Read from
// any thread; listeners hear every change, on the thread that made it.
class Reachability final
{
public:
    enum class Status { Unknown, Public, Private };
    using Listener = std::function<void(Status)>;

    Status status() const;
    // The address a peer dialled us on, while Public.
    QByteArray publicAddress() const;
    void onChange(Listener listener);

    // Sets the status; listeners are called when it changed.
    void set(Status status, const QByteArray &publicAddress = {});

    static QString name(Status status);

private:
    mutable std::mutex m_lock;
    Status m_status = Status::Unknown;
    QByteArray m_address;
    std::vector<Listener> m_listeners;
};

} // namespace IpfsNode::P2p
