#pragma once

#include <QCoreApplication>

namespace Vorlet::Store {

// Translation context of the backup bundle.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::Store)
};

} // namespace Vorlet::Store
