/*
 * Ends the process with _exit() once a time limit has run out. install() starts a detached thread
 * that sleeps on a pipe until arm() writes a byte, then counts down and exits with the status
 * stored last.
 */
#include "exitdeadline.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace Vorlet::App::ExitDeadline {

static int s_pipe[2] = {-1, -1};
static std::atomic<int> s_status{0};

static void say(const char *text)
{
    // Plain write() takes no stdio lock that a stuck thread may hold.
    size_t length = 0;
    while (text[length])
        ++length;
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, length);
}

void install(std::chrono::milliseconds limit)
{
    if (s_pipe[0] >= 0 || ::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    std::thread([limit] {
        pollfd armed{s_pipe[0], POLLIN, 0};
        while (::poll(&armed, 1, -1) < 0 && errno == EINTR) {
        }
        // Counting from the arming; later bytes change nothing.
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            // With no descriptors poll() merely sleeps; after an interruption the loop recomputes
            // what is left, so signals do not move the deadline.
            pollfd none{-1, 0, 0};
            ::poll(&none, 0, int(left.count()));
        }
        say("Vorlet: quitting took too long; ending now\n");
        ::_exit(s_status.load());
    }).detach();
}

void arm()
{
    if (s_pipe[1] < 0)
        return;
    const char byte = 1;
    // The pipe is non-blocking, so a full one cannot hold up the caller.
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
}

void setExitStatus(int status)
{
    s_status.store(status);
}

} // namespace Vorlet::App::ExitDeadline
