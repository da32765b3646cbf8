#pragma once

#include <httplib.h>

#include <sys/socket.h>

#include <memory>

namespace IpfsNode {

// An HTTP server whose listening socket is its own. The library's default sets SO_REUSEPORT,
// with which a second node may bind a port a running node serves and the kernel then shares
// the connections between the two; SO_REUSEADDR alone still rebinds a port in TIME_WAIT.
inline std::unique_ptr<httplib::Server> makeExclusiveServer()
{
    auto server = std::make_unique<httplib::Server>();
    server->set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    return server;
}

} // namespace IpfsNode
