#pragma once

#include <platform/result.h>

#include <QImage>
#include <QString>

#include <optional>

namespace Vorlet::Render::MediaFile {

// The play time of an audio or video file in whole seconds (fraction dropped); nothing when
// the file cannot be opened or its container knows no finite duration. Safe on any thread.
[[nodiscard]] std::optional<qint64> durationSeconds(const QString &path);

// The frame at time zero of the file's video track, turned as the track asks to be shown
// (its display matrix), in the frame's own pixel size. Safe on any thread.
[[nodiscard]] Result<QImage> firstVideoFrame(const QString &path);

} // namespace Vorlet::Render::MediaFile
