#pragma once

#include <QCoreApplication>

namespace Vorlet::Views {

// Translation context of the shared views.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::Views)
};

} // namespace Vorlet::Views
