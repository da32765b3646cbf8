#pragma once

#include <QCoreApplication>

namespace Vorlet::Media {

// Translation context of the media viewer and the downloads list.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::Media)
};

} // namespace Vorlet::Media
