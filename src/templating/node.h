#pragma once

// The syntax tree of a parsed template: expressions (Expr) that give values and nodes (Node)
// that write output, each kind with its family in a file of its own. Trees are immutable once
// parsed and shared by concurrent renders.

#include "expr.h"
#include "filterexpr.h"
#include "fornode.h"
#include "ifnode.h"
#include "includenode.h"
#include "logicexpr.h"
#include "lookupexpr.h"
#include "nodebase.h"
#include "nownode.h"
#include "outputnode.h"
