#pragma once

#include <QCoreApplication>

namespace Vorlet::Following {

// Translation context of the followed sites.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::Following)
};

} // namespace Vorlet::Following
