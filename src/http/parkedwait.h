#pragma once

#include <functional>

namespace Vorlet::Http {

// Something a request waits for outside the server (the network, another program) while it
// holds no worker: a handler parks its request on it, nothing of that answer is sent, and once
// the wait ends the server answers the same request again, with the wait at hand to tell the
// handler what came of it. The wait outlives every answer of its request but the last.
class ParkedWait
{
public:
    virtual ~ParkedWait() = default;

    // Starts waiting; `done` is called once, from any thread, when the wait ends. It may be
    // called before start() returns.
    virtual void start(std::function<void()> done) = 0;
};

} // namespace Vorlet::Http
