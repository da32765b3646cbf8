#pragma once

#include <QCoreApplication>

namespace Vorlet::Render {

// Translation context of the rendering texts.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::Render)
};

} // namespace Vorlet::Render
