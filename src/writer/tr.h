#pragma once

#include <QCoreApplication>

namespace Vorlet::Writer {

// Translation context of the writer and quick share.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::Writer)
};

} // namespace Vorlet::Writer
