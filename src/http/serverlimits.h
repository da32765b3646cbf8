#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace Vorlet::Http {

// What a server spends on its clients. A connection costs a socket and its buffered head, never a
// worker, until its request head is complete; only then does a worker read the body and answer.
struct ServerLimits
{
    // The request line with its line end: longer is answered 414.
    static constexpr std::size_t RequestLineBytes = 8 * 1024;
    // The request line and all header lines with their line ends and the blank line: more is 431.
    static constexpr std::size_t HeadBytes = 64 * 1024;
    // A body of at most this many bytes, announced by its length, is awaited with the head under
    // the same deadline, so that one trickled slowly holds no worker either.
    static constexpr std::size_t BufferedBodyBytes = 16 * 1024;
    // A refused request whose body is still coming is read and dropped this long at most after
    // its answer, so that the client reads the answer before the connection is closed.
    static constexpr std::chrono::milliseconds LingerTime{2000};

    // Threads that answer requests (bodies, handlers and replies).
    int workers = 48;
    // Of those, how many take new requests at once (the others stand in for those that wait on
    // something); 0 for one per processor.
    int turns = 0;
    // Connections accepted by the system that wait for the server to take them.
    int listenBacklog = 4096;
    // Open connections at once, and from one client (an IPv4 address, an IPv6 /64). A new
    // connection past either limit makes room by closing a connection that waits for its
    // client (no request being answered), of the client with the most, the one waiting
    // longest; when there is none it is closed as soon as it is accepted.
    int maxConnections = 1024;
    int maxConnectionsPerClient = 256;
    // From the first byte of a request to the end of its head.
    std::chrono::milliseconds headDeadline{10'000};
    // From the first byte of a request to the end of its body; without it only each read waits
    // at most the read timeout.
    std::optional<std::chrono::milliseconds> requestDeadline;
    // An IPv6 socket that takes IPv4 connections too.
    bool dualStack = false;
};

} // namespace Vorlet::Http
