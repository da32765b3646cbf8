#pragma once

#include <QCoreApplication>

namespace Vorlet::Model {

// Translation context of the site library.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::Model)
};

} // namespace Vorlet::Model
