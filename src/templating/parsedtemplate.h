#pragma once

#include "filterregistry.h"
#include "node.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <memory>

namespace Vorlet::Templating {

// One template after parsing: its nodes, the parent it extends (if any) and its blocks by
// name. Immutable; shared by the environment's cache and every render using it.
class ParsedTemplate final
{
public:
    QString name;
    Body body;
    ExprPtr extends; // null unless the template starts from another one
    QHash<QString, const BlockNode *> blocks;
    std::shared_ptr<const FilterRegistry> filters; // keeps the nodes' filter pointers valid
    // The length of the last output rendered from here: the next render makes room for about
    // as much at once instead of growing its output step by step.
    mutable std::atomic<qsizetype> lastOutputLength = 0;
};

} // namespace Vorlet::Templating
