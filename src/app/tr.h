#pragma once

#include <QCoreApplication>

namespace Vorlet::App {

// Translation context of the application shell.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::App)
};

} // namespace Vorlet::App
