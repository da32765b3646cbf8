#pragma once

#include "connectionstream.h"
#include "requesthead.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace Vorlet::Http {

// One accepted connection as the server keeps it between requests. A worker owns it while it
// is `Busy`; while it waits for bytes (`Waiting`) the deadline sweep may take it (`Expired`),
// after which only the worker woken by its closed socket frees it. While its request waits
// without a worker (`Parked`) a new connection may take its place (`Expired`): the worker
// that answers it again once its wait ends frees it instead.
struct Connection
{
    enum State : int { Waiting, Busy, Expired, Parked };
    enum Phase : int {
        Idle,      // between requests, nothing of the next one yet
        Head,      // part of a request head has come
        Lingering, // answered and closing: what the client still sends is read and dropped
        Sending,   // the body of the answer goes out as the client reads it
    };
    using Clock = std::chrono::steady_clock;

    Connection(int socket, std::string from) : fd(socket), client(std::move(from)) {}

    void setDeadline(Clock::time_point at) { deadline = at.time_since_epoch().count(); }
    bool expiredAt(Clock::time_point now) const { return deadline.load() <= now.time_since_epoch().count(); }

    const int fd;
    const std::string client; // the address connections are counted by
    std::optional<ConnectionStream::Ends> ends; // read with its first request
    std::string input; // read and not yet handled
    RequestHead head;  // of the request at the start of `input`, as far as it has come
    std::atomic<int> state{Busy};
    std::atomic<int> phase{Idle};
    std::atomic<Clock::rep> deadline{0};
    Clock::time_point requestStart;
    std::atomic<Clock::rep> waitingSince{0}; // when it last went back to wait for its client
    std::size_t requestsLeft = 0;
    bool peerClosed = false;
    // While Sending: the body, its piece not yet sent, and whether the connection closes after.
    std::shared_ptr<BodySource> body;
    std::string piece;
    std::size_t pieceSent = 0;
    std::size_t pieceSize = 0;
    bool closeAfterBody = false;
    int queued = -1; // bytes of it in the socket, not yet read, when the sweep last looked
    // What the request at the start of `input` waits for, or waited for before it is answered
    // again; while it waits the connection stays `Busy` without a worker.
    std::shared_ptr<ParkedWait> parked;
};

} // namespace Vorlet::Http
