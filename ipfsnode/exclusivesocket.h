#pragma once

#include <httplib.h>

#include <sys/socket.h>

namespace IpfsNode {

// The server library's default options also set SO_REUSEPORT, with which a second node can bind
// a port another node already listens on and the kernel splits the connections between the
// two. Our servers take a port only when nobody else holds it.
inline void exclusiveSocketOptions(socket_t socket)
{
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

} // namespace IpfsNode
