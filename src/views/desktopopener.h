#pragma once

#include <QUrl>

#include <functional>

namespace Vorlet::Views {

// Hands addresses and files to the desktop (the default browser, the file viewer). Every view
// opens through here, so a test puts its own function in place and checks what would have
// been opened.
namespace DesktopOpener {

using Opener = std::function<void(const QUrl &url)>;

// Opens the address with the desktop's default handler.
void open(const QUrl &url);
// Replaces the opener; an empty function restores the desktop's.
void setOpener(Opener opener);

} // namespace DesktopOpener

} // namespace Vorlet::Views
