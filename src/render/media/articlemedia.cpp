/*
 * Chooses the picture that stands for an article, makes the image files derived from it and
 * answers small questions about the attachments. heroImage() decides in a fixed order: the stored
 * name, the video thumbnail, the PDF preview, then a search of the attachments; the grid and size
 * steps start from that decision. The article is taken as const, so what has to change goes back
 * to the caller as a result. The grid and thumbnail steps skip their work when the operation dates
 * hold their key and the output file is still in the folder.
 */
#include "articlemedia.h"

#include "attachmentmimetype.h"
#include "imagefile.h"
#include "mediafile.h"
#include "medialog.h"
#include "pdfpage.h"
#include "publicfolder.h"

#include <platform/atomicfile.h>

#include <QFileInfo>
#include <QUrl>

#include <cmath>

using namespace Qt::StringLiterals;

namespace Vorlet::Render::ArticleMedia {

// Tested against the lower-cased name, in this order.
static const QStringList heroImageExtensions = {u".apng"_s, u".jpeg"_s, u".jpg"_s, u".png"_s,
                                                u".webp"_s, u".gif"_s,  u".tiff"_s, u".heic"_s};
// The search stops at the first candidate at least this large, in points.
constexpr double heroMinimumWidth = 600;
// Both limits have to be met: a 1200 x 300 banner does not end the search, a 600 x 400 picture
// does.
constexpr double heroMinimumHeight = 400;

static PublicFolder folderOf(const MediaArticle &article)
{
    return PublicFolder(article.publicFolder);
}

static QString fileUrlText(const QString &path)
{
    return QUrl::fromLocalFile(path).toString();
}

// Cuts fractions off instead of rounding, so 799.6 becomes 799. heroImageSizeUpdate() cuts the
// same way, which keeps sizes from both routes comparable.
static std::optional<QSize> wholePixels(const std::optional<QSizeF> &size)
{
    if (!size)
        return std::nullopt;
    return QSize(int(size->width()), int(size->height()));
}

// The picture's name is part of the key, so going from a.png to b.png gives a key without a date
// and the grid is made again.
QString heroGridKey(const MediaArticle &article, const QString &heroImage)
{
    return article.idText() + u"-hero-grid-"_s + heroImage;
}

QString videoThumbnailKey(const MediaArticle &article)
{
    return article.idText() + u"-video-thumbnail-"_s + article.videoFilename.value_or(QString());
}

bool hasVideoContent(const MediaArticle &article)
{
    const bool hasVideo = article.videoFilename.has_value();
    MediaLog::debug(u"Checking video content for "_s + article.title + u": "_s
                    + (hasVideo ? u"true"_s : u"false"_s));
    return hasVideo;
}

bool hasPdfContent(const MediaArticle &article)
{
    // Only a PDF on its own gets its page as a picture (savePdfPreview): beside other files the
    // article is pictured by its images, never by a preview that is not there.
    return article.attachments && article.attachments->size() == 1
           && article.attachments->constFirst().endsWith(u".pdf"_s);
}

std::optional<QSizeF> imagePixelSize(const MediaArticle &article, const QString &name)
{
    const std::optional<QString> path = folderOf(article).filePath(name);
    if (!path)
        return std::nullopt;
    return ImageFile::pixelSize(*path);
}

// Filters the names by extension, then loads the candidates in attachment order. With icon.png at
// 64 x 64, wide.jpg at 1200 x 300 and photo.png at 800 x 600, photo.png is chosen; without
// photo.png the answer is icon.png, the first that loaded, not the largest.
static HeroImageChoice searchAttachments(const MediaArticle &article)
{
    const PublicFolder folder = folderOf(article);
    MediaLog::debug(u"HeroImage: finding from "_s
                    + MediaLog::listNotation(article.attachments.value_or(QStringList())));
    QStringList candidates;
    for (const QString &name : article.attachments.value_or(QStringList())) {
        // Only this copy is lower-cased: Photo.JPG matches ".jpg" but is listed as Photo.JPG, the
        // name the folder lookup needs.
        const QString lower = name.toLower();
        for (const QString &extension : heroImageExtensions) {
            if (lower.endsWith(extension)) {
                candidates.append(name);
                break;
            }
        }
    }
    MediaLog::debug(u"HeroImage candidates: "_s + QString::number(candidates.size()) + u' '
                    + MediaLog::listNotation(candidates));

    std::optional<QString> firstLoaded;
    for (const QString &name : std::as_const(candidates)) {
        const std::optional<QString> path = folder.filePath(name);
        if (!path) {
            MediaLog::debug(u"HeroImage: invalid URL for item: "_s + name + u" nil"_s);
            continue;
        }
        const QString url = fileUrlText(*path);
        MediaLog::debug(u"HeroImage: checking size of "_s + url);
        const std::optional<LoadedImage> image = ImageFile::load(*path);
        if (!image)
            continue;
        // Reached only by images that loaded, so an unreadable file can never become the fallback.
        if (!firstLoaded)
            firstLoaded = name;
        MediaLog::debug(u"HeroImage: created NSImage from "_s + url);
        MediaLog::debug(u"HeroImage: candidate size: "_s + MediaLog::size(image->pointSize));
        // The minimums are compared in points, while the size handed back for the record is read
        // separately in pixels.
        if (image->pointSize.width() >= heroMinimumWidth
            && image->pointSize.height() >= heroMinimumHeight) {
            MediaLog::debug(u"HeroImage: "_s + name);
            return {name, true, wholePixels(imagePixelSize(article, name))};
        }
    }
    if (firstLoaded) {
        MediaLog::debug(u"HeroImage: return the first image anyway for "_s + article.title + u": "_s
                        + *firstLoaded);
        return {firstLoaded, true, wholePixels(imagePixelSize(article, *firstLoaded))};
    }
    MediaLog::debug(u"HeroImage: NOT FOUND"_s);
    return {};
}

HeroImageChoice heroImage(const MediaArticle &article)
{
    // Remembers a lost stored picture through the branches below, so that whichever one answers
    // can ask the caller to clear the old name.
    bool storedIsGone = false;
    if (article.heroImage) {
        // The build makes these two itself, later than it asks for the hero image.
        const bool generated = *article.heroImage == videoThumbnailName
                               || *article.heroImage == pdfPreviewName;
        // Only a folder that is there can tell that the picture is gone.
        const bool folderIsThere = !article.publicFolder.isEmpty()
                                   && QFileInfo(article.publicFolder).isDir();
        // store stays false here because the record already holds this name.
        if (generated || !folderIsThere || folderOf(article).contains(*article.heroImage))
            return {article.heroImage, false, std::nullopt};
        // A hero image whose attachment was removed would leave every page with a broken link.
        MediaLog::debug(u"HeroImage: stored "_s + *article.heroImage
                        + u" no longer exists, searching again"_s);
        storedIsGone = true;
    }
    if (hasVideoContent(article)) {
        MediaLog::debug(u"HeroImage: video content found"_s);
        // This name is answered without being stored, so the lost name would stay in the record
        // unless clearStored asks for its removal. The PDF branch does the same.
        return {videoThumbnailName, false, std::nullopt, storedIsGone};
    }
    if (hasPdfContent(article)) {
        MediaLog::debug(u"HeroImage: PDF content found"_s);
        return {pdfPreviewName, false, std::nullopt, storedIsGone};
    }
    HeroImageChoice found = searchAttachments(article);
    // A name found by the search comes with store set and overwrites the old one; clearing is
    // needed only when nothing takes its place.
    found.clearStored = storedIsGone && !found.name;
    return found;
}

// Gives nothing when there is no hero image, when its size cannot be read or when both stored
// numbers already match.
std::optional<QSize> heroImageSizeUpdate(const MediaArticle &article)
{
    const HeroImageChoice hero = heroImage(article);
    if (!hero.name)
        return std::nullopt;
    const std::optional<QSizeF> size = imagePixelSize(article, *hero.name);
    if (!size)
        return std::nullopt;
    // Compared as whole numbers: 800.5 x 600 becomes 800 x 600 and equals what an earlier call
    // gave, so the same update is not asked for again.
    const QSize pixels(int(size->width()), int(size->height()));
    if (article.heroImageWidth == pixels.width() && article.heroImageHeight == pixels.height())
        return std::nullopt;
    MediaLog::debug(u"Hero image size saved for "_s + article.title + u": "_s
                    + MediaLog::number(size->width()) + u" x "_s + MediaLog::number(size->height()));
    return pixels;
}

// Best effort: a missing path or empty data skips the write, and a failed write is not reported to
// the caller.
static void writeIgnoringErrors(const std::optional<QString> &path, const QByteArray &data)
{
    if (path && !data.isEmpty())
        (void)writeFileAtomically(*path, data);
}

HeroGridResult saveHeroGrid(const MediaArticle &article, const OperationDates &ops)
{
    const HeroImageChoice hero = heroImage(article);
    if (!hero.name)
        return {};
    const PublicFolder folder = folderOf(article);
    const QString key = heroGridKey(article, *hero.name);
    // Looked up before the skip test because that test needs it too. With a date in ops but the
    // source gone, control falls through to the check below and nothing is made.
    const std::optional<QString> source = folder.existingFilePath(*hero.name);
    // A date alone is not enough: once _grid.png is deleted, the grid is made again although its
    // key is still in ops.
    if (const auto done = ops.constFind(key);
        done != ops.cend() && source && folder.contains(gridPngName)) {
        MediaLog::debug(u"Hero grid operation for "_s + key + u" is already done at "_s
                        + MediaLog::date(*done));
        return {};
    }
    if (!source)
        return {};
    const std::optional<LoadedImage> image = ImageFile::load(*source);
    if (!image)
        return {};
    const QImage square = ImageFile::squareResized(*image, gridSide);
    if (!square.isNull()) {
        writeIgnoringErrors(folder.filePath(gridPngName), ImageFile::pngData(square));
        writeIgnoringErrors(folder.filePath(gridJpgName), ImageFile::jpegData(square));
    }
    MediaLog::debug(u"Hero grid is saved for "_s + article.title);
    // ops is const here, so the key goes back to the caller; the date stored under it is what lets
    // the next call skip.
    return {true, key};
}

std::optional<QString> heroGridPath(const MediaArticle &article)
{
    return folderOf(article).existingFilePath(gridPngName);
}

std::optional<PdfPreviewResult> savePdfPreview(const MediaArticle &article)
{
    if (!article.attachments || article.attachments->size() != 1
        || !article.attachments->constFirst().toLower().endsWith(u".pdf"_s)) {
        return std::nullopt;
    }
    const PublicFolder folder = folderOf(article);
    const std::optional<QString> pdf = folder.existingFilePath(article.attachments->constFirst());
    if (!pdf)
        return std::nullopt;
    const std::optional<QImage> page = PdfPage::firstPage(*pdf);
    if (!page)
        return std::nullopt;
    // The preview has to be written before the return below, which reads the pixel size back from
    // the file of that name.
    writeIgnoringErrors(folder.filePath(pdfPreviewName), ImageFile::pngData(*page));
    return PdfPreviewResult{pdfPreviewName,
                            wholePixels(imagePixelSize(article, pdfPreviewName))};
}

std::optional<QImage> videoThumbnail(const MediaArticle &article)
{
    if (!hasVideoContent(article) || !article.videoFilename)
        return std::nullopt;
    const std::optional<QString> path = folderOf(article).filePath(*article.videoFilename);
    if (!path)
        return std::nullopt;
    Result<QImage> frame = MediaFile::firstVideoFrame(*path);
    if (!frame) {
        MediaLog::plain(frame.error().message + u" ("_s + frame.error().detail + u')');
        return std::nullopt;
    }
    // Moves the image out of the Result, which ends with this function.
    return std::move(*frame);
}

std::optional<QString> saveVideoThumbnail(const MediaArticle &article, const OperationDates &ops)
{
    if (!article.videoFilename)
        return std::nullopt;
    const PublicFolder folder = folderOf(article);
    const QString key = videoThumbnailKey(article);
    // The key holds the video's file name, so replacing clip1.mp4 with clip2.mp4 makes a new
    // thumbnail even though the old file is still in the folder.
    if (const auto done = ops.constFind(key);
        done != ops.cend() && folder.contains(videoThumbnailName)) {
        MediaLog::debug(u"Video thumbnail operation for "_s + key + u" is already done at "_s
                        + MediaLog::date(*done));
        return std::nullopt;
    }
    if (const std::optional<QImage> frame = videoThumbnail(article))
        writeIgnoringErrors(folder.filePath(videoThumbnailName), ImageFile::pngData(*frame));
    // Recording this key does not rule out another try: while the thumbnail file is absent, the
    // test above fails and the frame is read again.
    return key;
}

// An existing file without bytes gives 0; no name or no such file gives nothing.
std::optional<qint64> attachmentFileSize(const MediaArticle &article,
                                         const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    const std::optional<QString> path = folderOf(article).existingFilePath(*name);
    if (!path)
        return std::nullopt;
    return QFileInfo(*path).size();
}

std::optional<qint64> audioDuration(const MediaArticle &article, const std::optional<QString> &name)
{
    if (!name)
        return std::nullopt;
    const std::optional<QString> path = folderOf(article).existingFilePath(*name);
    if (!path)
        return std::nullopt;
    return MediaFile::durationSeconds(*path);
}

QString attachmentMimeType(const MediaArticle &article, const QString &name)
{
    // The qualifier picks the function of the outer namespace, which shares this one's name but
    // takes a folder.
    return Render::attachmentMimeType(folderOf(article), name);
}

// Hours appear from 3600 seconds on: 3599 gives 59:59 and 3725 gives 01:02:05. Expects zero or
// more seconds.
QString formatDuration(qint64 seconds)
{
    // Pads but never cuts, so 360000 seconds reads 100:00:00.
    const auto two = [](qint64 value) { return QString::number(value).rightJustified(2, u'0'); };
    if (seconds < 3600)
        return two(seconds / 60) + u':' + two(seconds % 60);
    return two(seconds / 3600) + u':' + two((seconds % 3600) / 60) + u':' + two(seconds % 60);
}

} // namespace Vorlet::Render::ArticleMedia
