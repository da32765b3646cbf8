#pragma once

#include "autonatclient.h"
#include "autonatserver.h"
#include "reachability.h"

namespace IpfsNode::P2p {

class Swarm;

// AutoNAT on the swarm, as a node runs it by default: the server answers peers' dial-back
// requests while we are not found private, and the client keeps `reachability()` current.
class AutonatService final
{
public:
    struct Options
    {
        AutonatServer::Options server;
        AutonatClient::Options client;
    };

    AutonatService(Swarm &swarm, Options options);
    explicit AutonatService(Swarm &swarm) : AutonatService(swarm, Options{}) {}
    ~AutonatService();
    Q_DISABLE_COPY_MOVE(AutonatService)

    // Serves the protocol and starts probing; stop before the swarm stops.
    void start();
    void stop();

    Reachability &reachability() { return m_reachability; }
    AutonatClient &client() { return m_client; }

private:
    Swarm &m_swarm;
    Reachability m_reachability;
    AutonatServer m_server;
    AutonatClient m_client;
    bool m_serving = false;
};

} // namespace IpfsNode::P2p
