/*
 * Keeps one attachment's name, kind and date, and derives its stored JSON, its markup and its
 * thumbnail from them. The file itself is found only through the owning draft, so without one the
 * markup has no width and no thumbnail is loaded. Changes of kind and thumbnail are bracketed by
 * aboutToChange() and changed().
 */
#include "attachment.h"

#include "helpers.h"
#include "jsoncoder.h"
#include "jsonreader.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPixmap>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

Attachment::Attachment(QString name, AttachmentType type, QDateTime created, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_type(type)
    , m_created(std::move(created))
{
}

// The new object belongs to parent, or to the caller when parent is null. It has no draft yet;
// setDraft() has to follow before its file can be found.
Result<Attachment *> Attachment::fromJson(const QJsonObject &json, QObject *parent)
{
    JsonReader reader(json, u"attachment"_s);
    const QString name = reader.requiredString(u"name"_s);
    const QString type = reader.requiredString(u"type"_s);
    const QDateTime created = reader.requiredDate(u"created"_s);
    const std::optional<AttachmentType> kind = attachmentTypeFromRaw(type);
    // The kind is judged only when all three keys were read, so a missing key is reported as such
    // and not as an unknown kind.
    if (!reader.failed() && !kind)
        reader.fail(u"type"_s, u"is not a kind of attachment"_s);
    if (reader.failed())
        return fail(reader.error());
    return new Attachment(name, *kind, created, parent);
}

QJsonObject Attachment::toJson() const
{
    return {{u"name"_s, m_name}, {u"type"_s, rawValue(m_type)}, {u"created"_s, JSONCoder::encodeDate(m_created)}};
}

// Setting the same kind again emits nothing. The thumbnail is not renewed here; that takes a call
// of loadThumbnail().
void Attachment::setType(AttachmentType type)
{
    if (type == m_type)
        return;
    Q_EMIT aboutToChange();
    m_type = type;
    Q_EMIT changed();
}

// Empty without a draft or when safeFileName() refuses the name; markup() and loadThumbnail() both
// take empty as having no file to read.
QString Attachment::filePath() const
{
    if (!m_draft)
        return {};
    const Result<QString> name = safeFileName(m_name);
    return name ? QDir(m_draft->attachmentsPath()).filePath(*name) : QString();
}

std::optional<QString> Attachment::markup() const
{
    // The name as text is HTML-escaped; as an address it is one path segment ("a#1.png" would
    // otherwise ask for "a" with a fragment), which needs no escaping after that.
    const QString escaped = m_name.toHtmlEscaped();
    const QString address = urlPathSegment(m_name);
    switch (m_type) {
    case AttachmentType::File:
        return u"<a href=\""_s + address + u"\">"_s + escaped + u"</a>"_s;
    case AttachmentType::Video:
    case AttachmentType::Audio:
        return std::nullopt;
    case AttachmentType::Image:
        break;
    }
    // Only the last extension goes: "photo.final.png" gives the alternative text "photo.final",
    // and a name without a dot is used whole.
    const QString base = m_name.contains(u'.') ? m_name.left(m_name.lastIndexOf(u'.')) : m_name;
    const QString alt = u"alt=\""_s + base.toHtmlEscaped() + u"\" src=\""_s + address + u"\">"_s;
    const QString path = filePath();
    if (!path.isEmpty()) {
        QImageReader reader(path);
        // Raster formats only: a vector image has a size but no pixels of its own.
        const QByteArray format = reader.format();
        if (reader.canRead() && format != "svg" && format != "svgz" && format != "pdf") {
            // size() is invalid, with a width of -1, when the format cannot tell it; the tag is
            // then written without a width.
            const int width = reader.size().width();
            if (width > 0)
                return u"<img width=\""_s + QString::number(width) + u"\" "_s + alt;
        }
    }
    return u"<img "_s + alt;
}

// Cuts the largest centred square out of the picture and shrinks it to 128 pixels if it is bigger.
// Null when the file cannot be decoded, which sends loadThumbnail() on to the icon.
static QImage squareThumbnail(const QString &path)
{
    QImageReader reader(path);
    // Has to be set before read(), so that a photo with an orientation mark is turned upright
    // before it is cut.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    const int side = qMin(image.width(), image.height());
    // A 300 x 200 picture gives side 200 cut from x = 50, y = 0, then scaled to 128; a 100 x 80
    // one gives 80 cut from x = 10 and stays 80.
    QImage square = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    if (side > 128) // never enlarged
        square = square.scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return square;
}

// The file's icon from the desktop theme at 128 pixels; none without a GUI or a themed icon.
static QImage fileIcon(const QString &path)
{
    // Icons and pixmaps need a QGuiApplication, so a program with only a core application gets no
    // icon.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(path);
    // The icon of the exact type is tried first, then the one for its broader family.
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    return icon.isNull() ? QImage() : icon.pixmap(128, 128).toImage();
}

void Attachment::loadThumbnail()
{
    const QString path = filePath();
    if (path.isEmpty())
        return;
    QImage thumbnail = m_type == AttachmentType::Image ? squareThumbnail(path) : QImage();
    if (thumbnail.isNull())
        thumbnail = fileIcon(path);
    if (thumbnail.isNull())
        return; // no representation: the thumbnail stays as it was
    Q_EMIT aboutToChange();
    m_thumbnail = thumbnail;
    Q_EMIT changed();
}

bool Attachment::equals(const Attachment &other) const
{
    if (this == &other)
        return true;
    if (m_name != other.m_name || m_type != other.m_type || m_created != other.m_created)
        return false;
    // Two attachments without a draft can be equal; one with and one without never are.
    if (!m_draft || !other.m_draft)
        return !m_draft && !other.m_draft;
    return m_draft->sameDraft(*other.m_draft);
}

// Mixes in just what equals() compares, so equal attachments hash alike. The date goes in as
// milliseconds since the epoch because two QDateTime values are equal when they name the same
// instant, whatever their time zones.
size_t qHash(const Attachment &attachment, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, attachment.name());
    seed = combine(seed, rawValue(attachment.type()));
    seed = combine(seed, attachment.draft() != nullptr);
    if (attachment.draft())
        seed = combine(seed, attachment.draft()->draftId());
    seed = combine(seed, attachment.created().toMSecsSinceEpoch());
    return seed;
}

} // namespace Vorlet::Model
