/*
 * Keeps the installed node behind a mutex and hands out shared ownership, so a replaced node
 * outlives calls still using it.
 */
#include "localnode.h"

#include <QMutex>

namespace Vorlet::Names {

static QMutex s_mutex;
static std::shared_ptr<const LocalNode> s_node;

void setLocalNode(std::shared_ptr<const LocalNode> node)
{
    const QMutexLocker lock(&s_mutex);
    s_node = std::move(node);
}

std::shared_ptr<const LocalNode> localNode()
{
    const QMutexLocker lock(&s_mutex);
    return s_node;
}

} // namespace Vorlet::Names
