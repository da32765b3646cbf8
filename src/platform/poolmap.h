#pragma once

#include "poolwork.h"

#include <QList>

#if defined(__SANITIZE_THREAD__)
#include <QThread>

#include <algorithm>
#else
#include <QtConcurrent/QtConcurrentMap>
#endif

namespace Vorlet::PoolWork {

// QtConcurrent::blockingMapped(inputs, function): the function on every input on the shared
// pool, the results in the inputs' order, waited for here.
//
// QtConcurrent's map hands inputs and results between its threads inside its own machinery, past
// any mark poolhandoff.h could set, so a ThreadSanitizer build does the same work as one job per
// slice of the inputs instead.
template<typename Input, typename Function>
auto blockingMapped(const QList<Input> &inputs, Function function)
{
#if defined(__SANITIZE_THREAD__)
    using Output = std::decay_t<std::invoke_result_t<Function &, const Input &>>;
    const qsizetype slices =
        std::clamp<qsizetype>(QThread::idealThreadCount(), 1, std::max<qsizetype>(inputs.size(), 1));
    const qsizetype size = (inputs.size() + slices - 1) / slices;
    QList<QFuture<QList<Output>>> parts;
    for (qsizetype begin = 0; begin < inputs.size(); begin += size) {
        const qsizetype end = std::min(begin + size, inputs.size());
        parts.append(run([&inputs, &function, begin, end] {
            QList<Output> outputs;
            outputs.reserve(end - begin);
            for (qsizetype index = begin; index < end; ++index)
                outputs.append(function(inputs.at(index)));
            return outputs;
        }));
    }
    QList<Output> outputs;
    outputs.reserve(inputs.size());
    for (const QFuture<QList<Output>> &part : std::as_const(parts))
        outputs.append(resultOf(part));
    return outputs;
#else
    return QtConcurrent::blockingMapped(inputs, std::move(function));
#endif
}

} // namespace Vorlet::PoolWork
