#pragma once

#include <QCoreApplication>

namespace Vorlet::Views {

// Translation context of the shared view texts.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::Views)
};

} // namespace Vorlet::Views
