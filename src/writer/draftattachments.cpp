// The attachment operations of DraftModel.

#include "draftmodel.h"

#include "draftlog.h"
#include "incomingnote.h"
#include "tr.h"

#include <model/attachmentlimits.h>
#include <model/checkednames.h>
#include <platform/atomicfile.h>
#include <platform/debugprint.h>
#include <platform/plainfile.h>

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
// an existing file of that name stays whole until the new one is complete. Before the copy
// starts, `note` is written beside the temporary file; its path is returned for the caller to
// remove once the draft records the attachment.
static Result<QString> replaceByCopy(const QString &source, const QString &destination, const IncomingNote &note)
{
    const QString temporary = QFileInfo(destination).dir().filePath(
        QString::fromUtf16(DraftModel::incomingPrefix) + QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString notePath = temporary + QString::fromUtf16(incomingNoteSuffix);
    if (Result<> noted = saveIncomingNote(notePath, note); !noted)
        return copyFailed(note.name, noted.error().detail);
    if (!QFile::copy(source, temporary)) {
        QFile::remove(temporary);
        QFile::remove(notePath);
        return copyFailed(note.name, source + u" -> "_s + temporary);
    }
    std::error_code error;
    std::filesystem::rename(temporary.toStdString(), destination.toStdString(), error);
    if (error) {
        QFile::remove(temporary);
        QFile::remove(notePath);
        return copyFailed(note.name, destination + u": "_s + QString::fromStdString(error.message()));
    }
    return notePath;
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
    QString notePath;
    if (!sameFile(filePath, *destination)) {
        Result<QString> copied = replaceByCopy(filePath, *destination, {source.absoluteFilePath(), name, type});
        if (!copied)
            return fail(copied.error());
        notePath = *copied;
    }
    removeEntries([&](const Attachment &a) {
        return a.name() == name || (type == AttachmentType::Video && a.type() == AttachmentType::Video);
    });
    const bool wasEmpty = m_attachments.isEmpty();
    Result<Attachment *> attachment = addPhotoAsPNG(name, *destination, type);
    if (attachment && type == AttachmentType::Image && wasEmpty)
        setHeroImage((*attachment)->name());
    // The copy's note goes once "Draft.json" names the attachment.
    Result<> saved = attachment ? save() : Result<>();
    if (!notePath.isEmpty() && !QFile::remove(notePath))
        qCWarning(lcDraft).noquote() << "Could not remove the note of a copy:" << notePath;
    if (!saved)
        return fail(saved.error());
    return attachment;
}

void DraftModel::resumeCutOffCopies(const QStringList &notePaths)
{
    for (const QString &notePath : notePaths) {
        const Result<IncomingNote> note = loadIncomingNote(notePath);
        if (!note) {
            qCWarning(lcDraft).noquote() << "Leaving out a cut-off copy:" << note.error().detail;
        } else if (!PlainFile::exists(note->source) || QFileInfo(note->source).size() > maxAttachmentBytes) {
            qCInfo(lcDraft).noquote() << "The file of a cut-off copy is gone or no attachment:" << note->source;
        } else if (Result<Attachment *> added = addAttachment(note->source, note->type); !added) {
            qCWarning(lcDraft).noquote() << "Could not copy" << note->source << "again:" << added.error().detail;
        } else {
            qCInfo(lcDraft).noquote() << "Copied" << note->source << "again into draft" << idString();
        }
        if (!QFile::remove(notePath))
            qCWarning(lcDraft).noquote() << "Could not remove the note of a cut-off copy:" << notePath;
    }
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
    if (thumbnailsHere())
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
