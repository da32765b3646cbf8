#pragma once

#include <QCoreApplication>

namespace Vorlet::Folders {

// Translation context of the published-folder texts.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::Folders)
};

} // namespace Vorlet::Folders
