/*
 * Sends each address to one replaceable function in a static slot, or to QDesktopServices while
 * that slot is empty.
 */
#include "desktopopener.h"

#include <QDesktopServices>

namespace Vorlet::Views::DesktopOpener {

static Opener &current()
{
    static Opener opener;
    return opener;
}

void open(const QUrl &url)
{
    if (current())
        current()(url);
    else
        QDesktopServices::openUrl(url);
}

void setOpener(Opener opener)
{
    current() = std::move(opener);
}

} // namespace Vorlet::Views::DesktopOpener
