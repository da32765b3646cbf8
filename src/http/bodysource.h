#pragma once

#include <cstddef>
#include <sys/types.h>

namespace Vorlet::Http {

// The rest of a reply's body, which the server sends as fast as its client reads, from the
// set of connections like any other wait: a slow client holds its socket and one small piece
// of the body, not a worker. Called by one worker at a time.
class BodySource
{
public:
    virtual ~BodySource() = default;

    // Up to `max` next bytes of the body into `out`: how many, 0 once it is all read, -1 when
    // it cannot go on (the connection is then closed).
    virtual ssize_t read(char *out, std::size_t max) = 0;
    // The client reads slower than the body is sent: what can be had again later is let go.
    virtual void pause() {}
    // The last `size` bytes read are read again next: false when they cannot be (the server
    // then keeps them).
    virtual bool unread(std::size_t size)
    {
        (void)size;
        return false;
    }
};

} // namespace Vorlet::Http
