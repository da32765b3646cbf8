#pragma once

#include <platform/result.h>

#include <QSizeF>
#include <QString>

#include <optional>

// The sizes the media viewer shows its files at, in points. The screen is passed in so the
// rules can be checked for any screen; the overloads without it use the primary screen.
namespace Vorlet::Media::MediaSizes {

// The default content size, every fallback's size and the lower bound of windows.
[[nodiscard]] QSizeF defaultMediaSize();
// Audio pages are shown at this fixed size.
[[nodiscard]] QSizeF audioMediaSize();

// Whether a size is usable: both sides finite and greater than zero.
[[nodiscard]] bool isUsable(const QSizeF &size);

// The primary screen's whole size and its device pixel ratio; nothing without a screen.
struct Screen
{
    QSizeF size;
    double scale = 1.0;
};
[[nodiscard]] std::optional<Screen> primaryScreen();

// An image at its own size, or scaled down to half the screen's width (landscape) or height
// (portrait and square); the default size when it does not load or has no usable size.
[[nodiscard]] QSizeF imageDisplaySize(const QString &path, const std::optional<Screen> &screen);
[[nodiscard]] QSizeF imageDisplaySize(const QString &path);

// A video's display size: its frame turned by the track's display matrix, in pixels divided
// by the screen's scale, limited as images are; the default size without a video track.
// Fails when the file cannot be opened as media. Reads the file: call it off the GUI thread.
[[nodiscard]] Result<QSizeF> videoDisplaySize(const QString &path, const std::optional<Screen> &screen);
[[nodiscard]] Result<QSizeF> videoDisplaySize(const QString &path);

// A wanted window content size fitted to the screen (kept when smaller than the screen both
// ways). The rule lets the height limit bound the width too: 3840 x 2160 on a 1920 x 1080
// screen gives 540 x 303.75.
[[nodiscard]] QSizeF fittedContentSize(const QSizeF &wanted, const QSizeF &screen);

// A window's smallest size for a content size: 40 % of it, never below the default size.
[[nodiscard]] QSizeF minimumWindowSize(const QSizeF &content);

} // namespace Vorlet::Media::MediaSizes
