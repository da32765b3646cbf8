#pragma once

#include <QCoreApplication>

namespace Vorlet::Tools {

// Translation context of the IPFS tools and the key manager.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::Tools)
};

} // namespace Vorlet::Tools
