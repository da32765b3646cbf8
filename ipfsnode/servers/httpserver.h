#pragma once

#include <http/server.h>

#include <chrono>
#include <string>

namespace IpfsNode {

// The HTTP server under the RPC API and the gateway, with the node's budgets: enough workers
// for many requests that wait on the network, and reading one request (request line, headers
// and body) may take `RequestReadLimit` at most. Range headers are left to the handlers, which
// know the length of what they serve.
class HttpServer final : public Vorlet::Http::Server
{
public:
    static constexpr int Workers = 48;
    static constexpr std::chrono::seconds RequestReadLimit{10};

    HttpServer();

private:
    void prepare(httplib::Request &request) override;
};

} // namespace IpfsNode
