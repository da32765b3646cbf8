#pragma once

#include <cstddef>

namespace Vorlet::Http {

// Looks on while one reply is sent: told of the bytes each send moves to the client, and may
// cut the reply, which then fails at its next write or within a moment of its wait for the
// client. Called on the thread that writes the reply.
class SendWatch
{
public:
    virtual ~SendWatch() = default;

    virtual void sent(std::size_t bytes) = 0;
    // True once the reply is to end: nothing more is written.
    virtual bool cut() const = 0;
};

} // namespace Vorlet::Http
