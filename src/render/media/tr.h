#pragma once

#include <QCoreApplication>

namespace Vorlet::Render {

// Translation context of the article media.
struct MediaTr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::Render)
};

} // namespace Vorlet::Render
