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
#include <platform/poolwork.h>
#include <platform/sparsecopy.h>

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QUuid>

#include <filesystem>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

namespace Vorlet::Writer {

// The message names the file for the user, and the detail carries the technical cause. Returning
// the bare unexpected value lets callers with different result types return it as their own
// failure.
static tl::unexpected<Error> copyFailed(const QString &name, const QString &detail)
{
    return fail(VorletError::PersistenceError, ErrorCode::Io,
                Tr::tr("The file \"%1\" could not be added to the draft.").arg(name), detail);
}

// True when both paths name one existing file (links and "." parts resolved).
static bool sameFile(const QString &a, const QString &b)
{
    // canonicalFilePath() is empty for a file that does not exist. Without the emptiness test, two
    // missing files would compare equal and the copy would be skipped.
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

// Builds a fresh random name for each copy, so two copies do not collide. The prefix is what
// DraftModel::load() searches for to find leftovers, and staying in the destination's folder makes
// the final step a plain rename.
static QString temporaryIn(const QString &folder)
{
    return QDir(folder).filePath(QString::fromUtf16(DraftModel::incomingPrefix)
                                 + QUuid::createUuid().toString(QUuid::WithoutBraces));
}

static Result<> moveInto(const QString &temporary, const QString &destination, const QString &name)
{
    std::error_code error;
    // std::filesystem::rename() replaces an existing file, which QFile::rename() refuses to do. On
    // failure the temporary file is removed here, so callers have just the note left to clean up.
    std::filesystem::rename(temporary.toStdString(), destination.toStdString(), error);
    if (!error)
        return {};
    QFile::remove(temporary);
    return copyFailed(name, destination + u": "_s + QString::fromStdString(error.message()));
}

// Copies the open `source` over `destination` through a temporary file in the destination's
// folder, so an existing file of that name stays whole until the new one is complete. Before
// the copy starts, `note` is written beside the temporary file; its path is returned for the
// caller to remove once the draft records the attachment.
static Result<QString> replaceByCopy(const OpenFile &source, const QString &destination, const IncomingNote &note)
{
    // The note's path is the temporary path plus a suffix. After a crash, load() finds both by the
    // shared prefix and tells them apart by that suffix.
    const QString temporary = temporaryIn(QFileInfo(destination).path());
    const QString notePath = temporary + QString::fromUtf16(incomingNoteSuffix);
    // The note has to be on disk before the first byte is copied; otherwise a crash during the
    // copy would leave nothing to say which file was meant.
    if (Result<> noted = saveIncomingNote(notePath, note); !noted)
        return copyFailed(note.name, noted.error().detail);
    // Reads from the open descriptor, with the size recorded in the note, so a path that comes to
    // name another file meanwhile does not change what is copied.
    if (Result<> copied = SparseCopy::copy(source.fd(), note.identity.size, temporary); !copied) {
        QFile::remove(notePath);
        return copyFailed(note.name, note.source + u" -> "_s + copied.error().detail);
    }
    // The rename is the moment the new content takes the destination's name; until then the old
    // file is untouched.
    if (Result<> moved = moveInto(temporary, destination, note.name); !moved) {
        QFile::remove(notePath);
        return fail(moved.error());
    }
    return notePath;
}

Result<Attachment *> DraftModel::addAttachment(const QString &filePath, AttachmentType type)
{
    const QFileInfo source(filePath);
    // The suffix is the text after the last dot, so "README" is refused here before anything is
    // opened or written.
    if (source.suffix().isEmpty())
        return fail(VorletError::WriterUnsupportedAttachmentTypeError, ErrorCode::Unsupported,
                    Tr::tr("Files without an extension cannot be attached."), filePath);
    const Result<QString> destination = attachmentPathIn(attachmentsPath(), source.fileName());
    if (!destination)
        return fail(destination.error());
    const QString name = source.fileName();
    // A file that already is the draft's own copy is only registered again.
    QString notePath;
    // When the source is the destination itself, nothing is copied and notePath stays empty, which
    // tells recordCopy() that there is no note to remove.
    if (!sameFile(filePath, *destination)) {
        const Result<std::pair<OpenFile, FileIdentity>> opened = openChosenFile(filePath);
        if (!opened)
            return copyFailed(name, opened.error().detail);
        // The note names the file by its folder's real path: a copy made again later follows no
        // link on the way, and the links the user's path took are resolved now.
        const QString folder = QFileInfo(source.absolutePath()).canonicalFilePath();
        // Just the folder is resolved; the file's own name is appended as it is. If
        // "/home/me/link" leads to "/data", then "/home/me/link/a.png" is noted as "/data/a.png".
        // A folder that cannot be resolved falls back to the absolute path.
        const QString noted = folder.isEmpty() ? source.absoluteFilePath() : QDir(folder).filePath(name);
        Result<QString> copied = replaceByCopy(opened->first, *destination, {noted, name, type, opened->second});
        if (!copied)
            return fail(copied.error());
        notePath = *copied;
    }
    return recordCopy(name, *destination, type, notePath);
}

Result<Attachment *> DraftModel::recordCopy(const QString &name, const QString &destination, AttachmentType type,
                                            const QString &notePath)
{
    // Drops the entries the new one replaces: one of the same name, and any video when a video
    // comes in. With "a.mp4" and "b.png" listed, adding "c.mp4" leaves "b.png" and then appends
    // "c.mp4".
    removeEntries([&](const Attachment &a) {
        return a.name() == name || (type == AttachmentType::Video && a.type() == AttachmentType::Video);
    });
    // Taken after the removal and before the new entry is appended, so adding the sole image
    // "a.png" again counts as filling an empty list and makes it the hero image.
    const bool wasEmpty = m_attachments.isEmpty();
    Result<Attachment *> attachment = addPhotoAsPNG(name, destination, type);
    // Uses the attachment's name instead of the given one, since "scan.tiff" is registered as
    // "scan.png".
    if (attachment && type == AttachmentType::Image && wasEmpty)
        setHeroImage((*attachment)->name());
    // The copy's note goes once "Draft.json" names the attachment.
    Result<> saved = attachment ? save() : Result<>();
    // An empty path means that no copy was made. A note that cannot be removed is logged and does
    // not fail the call.
    if (!notePath.isEmpty() && !QFile::remove(notePath))
        qCWarning(lcDraft).noquote() << "Could not remove the note of a copy:" << notePath;
    if (!saved)
        return fail(saved.error());
    // If registering failed, no save was tried and `saved` counts as success, so the registration
    // error is what reaches the caller here.
    return attachment;
}

namespace {

// A copy made again on a worker, waiting to be moved in and recorded by the draft.
struct CopyMadeAgain
{
    QString notePath;
    IncomingNote note;
    // A complete new copy in the attachments folder, under a new random name, needing just a
    // rename to take its place.
    QString temporary;
};

} // namespace

// Reads each note and makes its copy again into a temporary file of `folder`; notes that lead
// to nothing are removed. File work only: safe on any thread.
static QList<CopyMadeAgain> makeCopiesAgain(const QStringList &notePaths, const QString &folder)
{
    QList<CopyMadeAgain> made;
    for (const QString &notePath : notePaths) {
        const Result<IncomingNote> note = loadIncomingNote(notePath);
        // Without a readable note there is nothing to open; the default value is a filler that the
        // first branch below keeps from being looked at.
        Result<OpenFile> source = note ? openNotedSource(*note) : Result<OpenFile>();
        if (!note) {
            qCWarning(lcDraft).noquote() << "Leaving out a cut-off copy:" << note.error().detail;
        } else if (!source && source.error().code == ErrorCode::Denied) {
            qCWarning(lcDraft).noquote() << "Leaving out a cut-off copy, its file was refused:" << source.error().detail;
        } else if (!source) {
            qCInfo(lcDraft).noquote() << "The file of a cut-off copy is gone or no attachment:" << note->source;
        } else {
            const QString temporary = temporaryIn(folder);
            if (Result<> copied = SparseCopy::copy(source->fd(), note->identity.size, temporary); copied) {
                made.append({notePath, *note, temporary});
                // Skips the removal at the end of the loop: the note has to last until the draft
                // has recorded the copy. The other branches fall through and lose their note, so
                // they are not tried again at the next load.
                continue;
            } else {
                qCWarning(lcDraft).noquote() << "Could not copy" << note->source << "again:" << copied.error().detail;
            }
        }
        if (!QFile::remove(notePath))
            qCWarning(lcDraft).noquote() << "Could not remove the note of a cut-off copy:" << notePath;
    }
    return made;
}

void DraftModel::resumeCutOffCopies(const QStringList &notePaths)
{
    // The copies may be large: they are made on a worker, and recorded here when done.
    auto *watcher = new PoolWork::Watcher<QList<CopyMadeAgain>>(this);
    // Connected before setFuture(), so a quick finish is not missed. With the draft as context the
    // handler runs in the draft's thread, and does not run once the draft is deleted.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // Deferred because the watcher is still emitting its signal, and its result is read just
        // below.
        watcher->deleteLater();
        const QList<CopyMadeAgain> made = watcher->result();
        for (const CopyMadeAgain &copy : made) {
            // The name comes from a note read from disk, so it is checked again before it becomes
            // a path.
            const Result<QString> destination = attachmentPathIn(attachmentsPath(), copy.note.name);
            // recordCopy() runs once the rename has succeeded; a refused name or a failed rename
            // arrives in `added` as the error.
            Result<Attachment *> added = destination ? moveInto(copy.temporary, *destination, copy.note.name)
                                                           .and_then([&] {
                                                               return recordCopy(copy.note.name, *destination,
                                                                                 copy.note.type, copy.notePath);
                                                           })
                                                     : Result<Attachment *>(tl::unexpected(destination.error()));
            if (added) {
                qCInfo(lcDraft).noquote() << "Copied" << copy.note.source << "again into draft" << idString();
                continue;
            }
            qCWarning(lcDraft).noquote() << "Could not copy" << copy.note.source << "again:" << added.error().detail;
            // Matters when the name was refused and moveInto() did not run; after a rename, failed
            // or not, the temporary file is normally gone already.
            QFile::remove(copy.temporary);
            if (!QFile::remove(copy.notePath))
                qCWarning(lcDraft).noquote() << "Could not remove the note of a cut-off copy:" << copy.notePath;
        }
        // Sent once for the whole batch, also when some or all of the copies failed.
        Q_EMIT cutOffCopiesResumed();
    });
    // The path is read here and captured by value, so the worker does not touch the draft.
    const QString folder = attachmentsPath();
    watcher->setFuture(PoolWork::run([notePaths, folder] { return makeCopiesAgain(notePaths, folder); }));
}

Result<Attachment *> DraftModel::addAttachmentFromData(const QByteArray &bytes, const QString &fileName,
                                                       const QString &mimeType)
{
    // Only a plain file name: a caller holding a path reduces it with checkedAttachmentName().
    const Result<QString> destination = attachmentPathIn(attachmentsPath(), fileName);
    if (!destination)
        return fail(destination.error());
    // Written before the list changes, so a failed write leaves the entries as they were. There is
    // no source file to copy from again, hence no note.
    if (Result<> written = writeFileAtomically(*destination, bytes); !written)
        return copyFailed(fileName, written.error().detail);
    const AttachmentType type = attachmentTypeFromMIMEType(mimeType);
    removeEntries([&](const Attachment &a) {
        return a.name() == fileName || (type == AttachmentType::Video && a.type() == AttachmentType::Video);
    });
    // Unlike addAttachment(), this does not save the draft; the entry reaches "Draft.json" with
    // the next save().
    return addPhotoAsPNG(fileName, *destination, type);
}

Result<Attachment *> DraftModel::addPhotoAsPNG(const QString &fileName, const QString &path, AttachmentType type)
{
    QString name = fileName;
    // The comparison is exact: "scan.tiff" is converted, while other spellings of the suffix are
    // registered unchanged.
    if (QFileInfo(path).suffix() == u"tiff"_s) {
        QImageReader reader(path);
        const QImage image = reader.read();
        QByteArray png;
        QBuffer buffer(&png);
        // The PNG is built in memory first, so a picture that cannot be read or encoded leaves the
        // folder untouched.
        if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
            return fail(VorletError::InternalError, ErrorCode::Invalid,
                        Tr::tr("The picture \"%1\" could not be converted.").arg(fileName),
                        path + u": "_s + reader.errorString());
        // Cuts the four letters "tiff" and keeps the dot: "scan.tiff" becomes "scan." and then
        // "scan.png".
        name = fileName.chopped(4) + u"png"_s;
        const QString pngPath = QFileInfo(path).dir().filePath(name);
        // The PNG is complete on disk before the original is removed, so a failure between the two
        // steps does not lose the picture.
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
    // A name without an entry ends the call, even if a file of that name lies in the folder.
    const auto found = std::find_if(m_attachments.cbegin(), m_attachments.cend(),
                                    [&](const Attachment *a) { return a->name() == fileName; });
    if (found == m_attachments.cend())
        return;
    // A file that is already gone does not keep its entry alive. One that exists has to be removed
    // first, so that the list does not forget a file still on disk.
    if (const Result<QString> path = attachmentPathIn(attachmentsPath(), fileName); path && QFileInfo::exists(*path)) {
        QFile file(*path);
        if (!file.remove()) {
            debugPrint(u"Failed to remove attachment "_s + *path + u": "_s + file.errorString());
            return;
        }
    }
    removeEntries([&](const Attachment &a) { return a.name() == fileName; });
    // Otherwise the hero image would name an attachment that no longer exists. Neither this nor
    // the removal above saves the draft.
    if (m_fields.heroImage == fileName)
        setHeroImage(std::nullopt);
}

void DraftModel::clearAttachments()
{
    removeEntries([](const Attachment &) { return true; });
    setHeroImage(std::nullopt);
}

} // namespace Vorlet::Writer
