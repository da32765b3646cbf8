/*
 * Gives code outside any QObject a static tr() with its own context.
 */
#pragma once

#include <QCoreApplication>

namespace Vorlet::Ipfs {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::Ipfs)
};

} // namespace Vorlet::Ipfs
