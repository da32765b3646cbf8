#pragma once

#include <QThreadPool>

#include <tuple>
#include <utility>

namespace Vorlet {

// Gives values to a thread of the shared pool to be destroyed there. Freeing the lists of a
// site of thousands of articles, each entry its own small allocations, takes long enough to
// hold up whatever waits for the work that used them. A value still shared elsewhere is freed
// by its last holder, as always.
template<typename... T>
void releaseLater(T &&...values)
{
    QThreadPool::globalInstance()->start([held = std::make_tuple(std::forward<T>(values)...)] { (void)held; });
}

} // namespace Vorlet
