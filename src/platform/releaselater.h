#pragma once

#include "poolhandoff.h"

#include <QThreadPool>

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Vorlet {

// Gives the memory the process has freed back to the system, where the allocator can.
void returnFreedMemory();

// Called once at the start of a program, before its threads: a block of 1 MiB or more (a page's
// text, a feed, a site's document) gets pages of its own, given back when it is freed. Otherwise
// the allocator raises that bound as large blocks come and go, places later large blocks among
// the small ones of whichever thread made them, and keeps the freed space of each thread's heap
// for that heap: after a few builds of a large site the process held half as much again.
void keepLargeBlocksApart();

// Gives values to a thread of the shared pool to be destroyed there, and then what they took
// back to the system. Freeing the lists of a site of thousands of articles, each entry its own
// small allocations, takes long enough to hold up whatever waits for the work that used them,
// and the allocator would otherwise keep the freed pages for itself. A value still shared
// elsewhere is freed by its last holder, as always.
template<typename... T>
void releaseLater(T &&...values)
{
    // Held through a pointer: the pool's jobs are copied, and values may be move-only.
    auto held = std::make_shared<std::tuple<std::decay_t<T>...>>(std::forward<T>(values)...);
    PoolWork::start(*QThreadPool::globalInstance(), [held = std::move(held)]() mutable {
        held.reset();
        returnFreedMemory();
    });
}

} // namespace Vorlet
