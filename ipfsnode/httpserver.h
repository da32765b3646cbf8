#pragma once

#include <httplib.h>

#include <chrono>
#include <string>

namespace IpfsNode {

// The HTTP server under the RPC API and the gateway: cpp-httplib with what a local server needs
// against slow or hostile clients. Its listening socket is its own (the library's default sets
// SO_REUSEPORT, with which a second node could bind a port this one serves and take half its
// connections) and has a long backlog; there are enough workers for many idle connections; and
// reading one request (request line, headers and body) may take `RequestReadLimit` at most, so
// a client that trickles its header lines cannot hold a worker for long. Range headers are left
// to the handlers, which know the length of what they serve.
class HttpServer final : public httplib::Server
{
public:
    static constexpr int Workers = 48;
    static constexpr int ListenBacklog = 512;
    static constexpr std::chrono::seconds RequestReadLimit{10};

    HttpServer();

    // Binds `host`:`port`, any free port when `port` is 0; the bound port, or -1.
    int bind(const std::string &host, int port);

private:
    bool process_and_close_socket(socket_t sock) override;
};

} // namespace IpfsNode
