#pragma once

#include <QByteArrayView>

#include <cerrno>
#include <unistd.h>

namespace Vorlet {

// Writes all of `data` to the open file, going on after short writes and interruptions; false
// with errno set when it could not. Header-only, so the node program shares it too.
[[nodiscard]] inline bool writeAllToFd(int fd, QByteArrayView data)
{
    const char *next = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        next += written;
        left -= written;
    }
    return true;
}

} // namespace Vorlet
