#pragma once

#include <platform/result.h>

#include <QString>

#include <chrono>

namespace IpfsNode {

class Repo;

// The lock between the garbage collection and whatever uses blocks that no pin keeps (an add
// before its pin, a name publish, a fetch and what reads it): a file lock on <repo>/gc.lock,
// held shared by each user, in any process, and exclusively by a collection. A user waits for
// a collection under way; a collection never waits long for users.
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
    explicit GcLock(int fd) : m_fd(fd) {}

    int m_fd = -1;
};

} // namespace IpfsNode
