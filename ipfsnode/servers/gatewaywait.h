#pragma once

#include "networkwaits.h"

#include <naming/contentpath.h>

#include <http/parkedwait.h>

#include <QByteArray>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace IpfsNode {

// What one gateway request waits for on the network, and what came of it so far: the request
// is answered again after each wait, from what this node then holds, and waits for each thing
// once at most.
class GatewayWait final : public Vorlet::Http::ParkedWait, public std::enable_shared_from_this<GatewayWait>
{
public:
    struct Failure
    {
        int status = 504;
        QByteArray line;
    };

    GatewayWait(NetworkWaits &waits, std::string client) : m_waits(waits), m_client(std::move(client)) {}

    // The next wait, in a place already reserved for the client.
    void setJob(std::function<void(GatewayWait &)> job) { m_job = std::move(job); }
    void start(std::function<void()> done) override
    {
        // The wait lives on while its job runs, also when the server has let go of the request.
        m_waits.run(m_client, [self = shared_from_this()] { self->m_job(*self); }, std::move(done));
    }

    const std::string &client() const { return m_client; }

    // The content path a name resolved to on the network.
    std::optional<ContentPath> resolved;
    // The DAGs fetched (CID bytes); with `fetchedAll`, the one the path starts from.
    QSet<QByteArray> fetched;
    bool fetchedAll = false;
    // Set when a wait failed: the request is then answered with it.
    std::optional<Failure> failure;

private:
    NetworkWaits &m_waits;
    const std::string m_client;
    std::function<void(GatewayWait &)> m_job;
};

} // namespace IpfsNode
