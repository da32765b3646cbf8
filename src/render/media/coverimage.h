#pragma once

#include "mediaarticle.h"

#include <QString>

#include <optional>

namespace Vorlet::Render::CoverImage {

// Size of "_cover.png" and the margin around its text, in points (one pixel each).
inline constexpr int coverSide = 512;
inline constexpr int coverMargin = 32;
// The font the edition's own template draws its covers with, where it is installed.
inline const QString coverFontFamily = QStringLiteral("Capsules-500");

// True when no attachment is a picture, video or PDF of its own.
[[nodiscard]] bool needsCoverImage(const MediaArticle &article);
// The text on the cover: the title with the play time and the content for audio and video,
// else the content, else the title; the content as plain text, its Markdown left out. Writes
// its debug line.
[[nodiscard]] QString coverText(const MediaArticle &article);
// Draws `text` in white on black into a PNG of width x height at `path`; prints whether it
// was saved. `templateName` picks the font.
void drawCoverImage(const QString &text, const QString &path, int width, int height,
                    const QString &templateName);
// The build step: draws "_cover.png" for an article that needs one on the edition's own
// template (the text is composed, and logged, on every template).
void saveCoverImage(const MediaArticle &article);
// The identifier of "_cover.png" for an article the cover stands in for (no attachments, or
// an audio article) on the edition's own template; nothing otherwise or on failure.
[[nodiscard]] std::optional<QString> coverImageCid(const MediaArticle &article,
                                                   const CidProvider &provider);

} // namespace Vorlet::Render::CoverImage
