#pragma once

#include "mediaarticle.h"

#include <model/myarticlemodel.h>

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <optional>

namespace Vorlet::Render::ArticleMedia {

// Files the media steps make in the article's public folder.
inline const QString gridPngName = QStringLiteral("_grid.png");
inline const QString gridJpgName = QStringLiteral("_grid.jpg");
inline const QString pdfPreviewName = QString::fromUtf16(Model::pdfPreviewName);
inline const QString videoThumbnailName = QString::fromUtf16(Model::videoThumbnailName);
// Side of the grid image in pixels (smaller when the hero image is smaller).
inline constexpr int gridSide = 512;

// "<article id>-hero-grid-<hero image name>" and "<article id>-video-thumbnail-<video file>".
[[nodiscard]] QString heroGridKey(const MediaArticle &article, const QString &heroImage);
[[nodiscard]] QString videoThumbnailKey(const MediaArticle &article);

// The hero image of an article and what the caller is to record of it.
struct HeroImageChoice
{
    std::optional<QString> name;
    // True when `name` came from a search of the attachments: the caller stores it as the
    // article's hero image with `pixelSize` and writes the article record.
    bool store = false;
    std::optional<QSize> pixelSize;
    // True when the stored hero image's file is gone and the search found none: the caller
    // clears the stored name.
    bool clearStored = false;
};

[[nodiscard]] HeroImageChoice heroImage(const MediaArticle &article);
// True when the article has a video file name; writes its debug line.
[[nodiscard]] bool hasVideoContent(const MediaArticle &article);
// True when the article's single attachment is a PDF (its name ends with ".pdf",
// case-sensitive): the one case its page is made into the article's picture.
[[nodiscard]] bool hasPdfContent(const MediaArticle &article);
[[nodiscard]] std::optional<QSizeF> imagePixelSize(const MediaArticle &article, const QString &name);

// The hero image's pixel size when the stored width and height differ from it; the caller
// stores it and writes the article record.
[[nodiscard]] std::optional<QSize> heroImageSizeUpdate(const MediaArticle &article);

// What a grid step leaves for the caller to apply on the GUI thread.
struct HeroGridResult
{
    bool setHasHeroGrid = false;        // hasHeroGrid becomes true
    std::optional<QString> completedKey; // the "ops" entry to set to now
};
// Writes "_grid.png" and "_grid.jpg" of the hero image unless `ops` says it was done and both
// the source and "_grid.png" still exist.
[[nodiscard]] HeroGridResult saveHeroGrid(const MediaArticle &article, const OperationDates &ops);
// "_grid.png" when it exists.
[[nodiscard]] std::optional<QString> heroGridPath(const MediaArticle &article);

// The hero image fields a PDF preview sets (not written to the record).
struct PdfPreviewResult
{
    QString heroImage;
    std::optional<QSize> pixelSize;
};
// For an article whose only attachment is a PDF: its first page as "_preview.png".
[[nodiscard]] std::optional<PdfPreviewResult> savePdfPreview(const MediaArticle &article);

// The frame at time zero of the article's video; a failure prints its description.
[[nodiscard]] std::optional<QImage> videoThumbnail(const MediaArticle &article);
// Writes "_videoThumbnail.png" unless `ops` says it was done and the file exists. Answers the
// "ops" entry to set to now (also when no frame could be written), nothing when skipped.
[[nodiscard]] std::optional<QString> saveVideoThumbnail(const MediaArticle &article,
                                                        const OperationDates &ops);

[[nodiscard]] std::optional<qint64> attachmentFileSize(const MediaArticle &article,
                                                       const std::optional<QString> &name);
// Whole seconds of an audio or video attachment.
[[nodiscard]] std::optional<qint64> audioDuration(const MediaArticle &article,
                                                  const std::optional<QString> &name);
[[nodiscard]] QString attachmentMimeType(const MediaArticle &article, const QString &name);

// 00:59, 59:59, 01:00:00.
[[nodiscard]] QString formatDuration(qint64 seconds);

} // namespace Vorlet::Render::ArticleMedia
