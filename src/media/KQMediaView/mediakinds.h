#pragma once

#include <QString>
#include <QUrl>

// What kind of medium a file is, by its name only (the file is never opened), and whether an
// image file is animated.
namespace Vorlet::Media::MediaKinds {

[[nodiscard]] bool isImage(const QUrl &url);
[[nodiscard]] bool isVideo(const QUrl &url);
[[nodiscard]] bool isAudio(const QUrl &url);
// Whether the image file holds more than one frame (an animated GIF or WebP). Any thread.
[[nodiscard]] bool isAnimatedImage(const QString &path);

} // namespace Vorlet::Media::MediaKinds
