/*
 * Composes the text of an article's cover, paints it and stores it as a PNG in the article's
 * public folder. The build step goes from the check for visual attachments through the text to the
 * drawing, and drawing happens only on the edition's own template. The identifier lookup is
 * separate and reads the file already in the folder, so the cover has to be saved first for the
 * identifier to match it.
 */
#include "coverimage.h"

#include "articlemedia.h"
#include "attachmentcids.h"
#include "imagefile.h"
#include "medialog.h"
#include "publicfolder.h"

#include <platform/atomicfile.h>
#include <render/md2html.h>

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace Vorlet::Render::CoverImage {

// Compared against the end of the lower-cased name; the leading dot keeps a name such as "mypng"
// from matching.
static const QStringList coverExtensions = {u".png"_s,  u".apng"_s, u".jpeg"_s, u".jpg"_s,
                                            u".tiff"_s, u".webp"_s, u".gif"_s,  u".mp4"_s,
                                            u".mov"_s,  u".pdf"_s};
constexpr int coverFontSize = 32;

// One matching attachment settles it: ["notes.txt", "Photo.JPG"] needs no cover, while
// ["notes.txt"], an empty list and a missing list all do.
bool needsCoverImage(const MediaArticle &article)
{
    for (const QString &name : article.attachments.value_or(QStringList())) {
        const QString lower = name.toLower();
        for (const QString &extension : coverExtensions) {
            if (lower.endsWith(extension))
                return false;
        }
    }
    return true;
}

// The post's words as its page shows them: the Markdown's marks, addresses and raw HTML left out.
static QString postWords(const MediaArticle &article)
{
    if (article.content.isEmpty())
        return QString();
    return plainText(article.content).value_or(QString());
}

// Joins the parts with blank lines and leaves out a part that has nothing to show. Title "Talk"
// with content "Hello" and no known duration gives "Talk", a blank line, "Hello".
static QString withPlayTime(const MediaArticle &article, const QString &mark,
                            const std::optional<QString> &mediaFile)
{
    QString text = article.title;
    if (const std::optional<qint64> seconds = ArticleMedia::audioDuration(article, mediaFile))
        text += u"\n\n"_s + mark + u' ' + ArticleMedia::formatDuration(*seconds);
    if (const QString words = postWords(article); !words.isEmpty())
        text += u"\n\n"_s + words;
    return text;
}

QString coverText(const MediaArticle &article)
{
    MediaLog::debug(u"Current attachments in "_s + article.title + u": "_s
                    + MediaLog::listNotation(article.attachments));
    // Audio is tested before video, so an article with both gets the audio mark and the audio
    // file's play time.
    if (article.audioFilename)
        return withPlayTime(article, u"\u2588\u2584\u2585"_s, article.audioFilename);
    if (article.videoFilename)
        return withPlayTime(article, u"\u25B6"_s, article.videoFilename);
    const QString words = postWords(article);
    return words.isEmpty() ? article.title : words;
}

static QFont coverFont(const QString &templateName)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (templateName == tindrelTemplateName) {
        // The family is looked up first because QFont accepts an unknown name and silently
        // substitutes another; without it the system font stays.
        if (QFontDatabase::families().contains(coverFontFamily))
            font = QFont(coverFontFamily);
        font.setPixelSize(coverFontSize);
        MediaLog::debug(u"Using Capsules-500 font for Tindrel: "_s + font.toString());
        return font;
    }
    font.setPixelSize(coverFontSize);
    return font;
}

void drawCoverImage(const QString &text, const QString &path, int width, int height,
                    const QString &templateName)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        return;
    image.fill(Qt::black);

    // 448 is the 512-pixel cover side less a 32-pixel margin on both sides.
    const QRect area(coverMargin, coverMargin, 448, 448);
    QTextDocument document;
    // QTextDocument adds a margin of its own by default, which would come on top of the one in
    // area.
    document.setDocumentMargin(0);
    document.setDefaultFont(coverFont(templateName));
    document.setPlainText(text);
    document.setTextWidth(area.width());
    QAbstractTextDocumentLayout::PaintContext context;
    // Plain text carries no colour of its own, so it takes the palette's; a dark default would
    // vanish on the black background.
    context.palette.setColor(QPalette::Text, Qt::white);
    context.clip = QRectF(0, 0, area.width(), area.height());

    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.translate(area.topLeft());
    painter.setClipRect(context.clip); // text that does not fit is cut off
    document.documentLayout()->draw(&painter, context);
    painter.end();

    const QByteArray png = ImageFile::pngData(image);
    // Encoding finishes before the path is touched, so a failed encoding leaves an existing cover
    // as it was.
    if (png.isEmpty())
        return;
    if (const Result<> written = writeFileAtomically(path, png))
        MediaLog::plain(u"Image saved successfully at "_s + path);
    else
        MediaLog::plain(u"Failed to save image: "_s + written.error().detail);
}

void saveCoverImage(const MediaArticle &article)
{
    if (!needsCoverImage(article))
        return;
    const QString text = coverText(article);
    if (!article.usesTindrelTemplate())
        return;
    if (const std::optional<QString> path =
            PublicFolder(article.publicFolder).filePath(AttachmentCids::coverImageName)) {
        drawCoverImage(text, *path, coverSide, coverSide, article.templateName);
    }
}

std::optional<QString> coverImageCid(const MediaArticle &article, const CidProvider &provider)
{
    if (!article.usesTindrelTemplate())
        return std::nullopt;
    // Here the list must be present and empty. A missing list does not count, unlike in
    // needsCoverImage, so such an article gets an identifier only if it has audio.
    const bool noAttachments = article.attachments && article.attachments->isEmpty();
    if (!noAttachments && !article.audioFilename)
        return std::nullopt;
    return AttachmentCids::fileCid(PublicFolder(article.publicFolder),
                                   AttachmentCids::coverImageName, provider);
}

} // namespace Vorlet::Render::CoverImage
