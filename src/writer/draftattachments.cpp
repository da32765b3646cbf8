// The attachment operations of DraftModel.

#include "draftmodel.h"

#include "tr.h"

#include <model/checkednames.h>
#include <platform/atomicfile.h>
#include <platform/debugprint.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUuid>

#include <filesystem>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

namespace Vorlet::Writer {

static tl::unexpected<Error> copyFailed(const QString &name, const QString &detail)
{
    return fail(VorletError::PersistenceError, ErrorCode::Io,
                Tr::tr("The file \"%1\" could not be added to the draft.").arg(name), detail);
}

// True when both paths name one existing file (links and "." parts resolved).
static bool sameFile(const QString &a, const QString &b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

// Copies `source` over `destination` through a temporary file in the destination's folder, so
// an existing file of that name stays whole until the new one is complete.
static Result<> replaceByCopy(const QString &source, const QString &destination, const QString &name)
{
    const QString temporary = QFileInfo(destination).dir().filePath(
        QString::fromUtf16(DraftModel::incomingPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QFile::copy(source, temporary)) {
        QFile::remove(temporary);
        return copyFailed(name, source + u" -> "_s + temporary);
    }
    std::error_code error;
    std::filesystem::rename(temporary.toStdString(), destination.toStdString(), error);
    if (error) {
        QFile::remove(temporary);
        return copyFailed(name, destination + u": "_s + QString::fromStdString(error.message()));
    }
    return {};
}

Result<Attachment *> DraftModel::addAttachment(const QString &filePath, AttachmentType type)
{
    const QFileInfo source(filePath);
    if (source.suffix().isEmpty())
        return fail(VorletError::WriterUnsupportedAttachmentTypeError, ErrorCode::Unsupported,
                    Tr::tr("Files without an extension cannot be attached."), filePath);
    const Result<QString> destination = attachmentPathIn(attachmentsPath(), source.fileName());
    if (!destination)
        return fail(destination.error());
    const QString name = source.fileName();
    // A file that already is the draft's own copy is only registered again.
    if (!sameFile(filePath, *destination)) {
        if (Result<> copied = replaceByCopy(filePath, *destination, name); !copied)
            return fail(copied.error());
    }
    removeEntries([&](const Attachment &a) {
        return a.name() == name || (type == AttachmentType::Video && a.type() == AttachmentType::Video);
    });
    const bool wasEmpty = m_attachments.isEmpty();
    Result<Attachment *> attachment = addPhotoAsPNG(name, *destination, type);
    if (attachment && type == AttachmentType::Image && wasEmpty)
        setHeroImage((*attachment)->name());
    return attachment;
}

Result<Attachment *> DraftModel::addAttachmentFromData(const QByteArray &bytes, const QString &fileName,
                                                       const QString &mimeType)
{
    // Only a plain file name: a caller holding a path reduces it with checkedAttachmentName().
    const Result<QString> destination = attachmentPathIn(attachmentsPath(), fileName);
    if (!destination)
        return fail(destination.error());
    if (Result<> written = writeFileAtomically(*destination, bytes); !written)
        return copyFailed(fileName, written.error().detail);
    const AttachmentType type = attachmentTypeFromMIMEType(mimeType);
    removeEntries([&](const Attachment &a) {
        return a.name() == fileName || (type == AttachmentType::Video && a.type() == AttachmentType::Video);
    });
    return addPhotoAsPNG(fileName, *destination, type);
}

Result<Attachment *> DraftModel::addPhotoAsPNG(const QString &fileName, const QString &path, AttachmentType type)
{
    QString name = fileName;
    if (QFileInfo(path).suffix() == u"tiff"_s) {
        QImageReader reader(path);
        const QImage image = reader.read();
        QByteArray png;
        QBuffer buffer(&png);
        if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            return fail(VorletError::InternalError, ErrorCode::Invalid,
                        Tr::tr("The picture \"%1\" could not be converted.").arg(fileName),
                        path + u": "_s + reader.errorString());
        name = fileName.chopped(4) + u"png"_s;
        const QString pngPath = QFileInfo(path).dir().filePath(name);
        if (Result<> written = writeFileAtomically(pngPath, png); !written)
            return copyFailed(name, written.error().detail);
        if (!QFile::remove(path))
            return copyFailed(fileName, u"could not remove "_s + path);
    }
    auto *attachment = new Attachment(name, type);
    adopt(attachment);
    attachment->loadThumbnail();
    return attachment;
}

void DraftModel::deleteAttachment(const QString &fileName)
{
    const auto found = std::find_if(m_attachments.cbegin(), m_attachments.cend(),
                                    [&](const Attachment *a) { return a->name() == fileName; });
    if (found == m_attachments.cend())
        return;
    if (const Result<QString> path = attachmentPathIn(attachmentsPath(), fileName); path && QFileInfo::exists(*path)) {
        QFile file(*path);
        if (!file.remove()) {
            debugPrint(u"Failed to remove attachment "_s + *path + u": "_s + file.errorString());
            return;
        }
    }
    removeEntries([&](const Attachment &a) { return a.name() == fileName; });
    if (m_fields.heroImage == fileName)
        setHeroImage(std::nullopt);
}

void DraftModel::clearAttachments()
{
    removeEntries([](const Attachment &) { return true; });
    setHeroImage(std::nullopt);
}

} // namespace Vorlet::Writer
