#pragma once

#include <platform/result.h>

#include <QString>

#include <chrono>
#include <memory>

namespace IpfsNode {

class Repo;

// The lock between the garbage collection and whatever uses blocks that no pin keeps (an add
// before its pin, a name publish, a fetch and what reads it): a file lock on <repo>/gc.lock,
// held shared by each user, in any process, and exclusively by a collection. A user waits for
// a collection under way; a collection never waits long for users. The users in one process share
// one hold of the lock, taken by the first and given up a moment after the last (at once for a
// collection of the same process), so that users one after the other take it once.
class GcLock final
{
public:
    // Waits until no collection runs, then holds the blocks until released.
    static Vorlet::Result<GcLock> use(const Repo &repo);
    // The lock for a collection, once no user holds it, tried until `wait` has passed.
    static Vorlet::Result<GcLock> collect(const Repo &repo, std::chrono::milliseconds wait);

    GcLock(GcLock &&other) noexcept;
    GcLock &operator=(GcLock &&other) noexcept;
    GcLock(const GcLock &) = delete;
    GcLock &operator=(const GcLock &) = delete;
    ~GcLock();

private:
    struct SharedHold;

    explicit GcLock(int fd) : m_fd(fd) {}
    explicit GcLock(std::shared_ptr<SharedHold> hold) : m_hold(std::move(hold)) {}

    int m_fd = -1;                      // a collection's own
    std::shared_ptr<SharedHold> m_hold; // a user's
};

} // namespace IpfsNode
