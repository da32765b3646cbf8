/*
 * Records which file a copy is made from as a small JSON note, and opens the source again for a
 * repeat copy. openChosenFile gives a descriptor with the FileIdentity that belongs in the note,
 * and saveIncomingNote writes it. For a repeat copy, loadIncomingNote parses and checks the note's
 * text, then openNotedSource opens the file it names and compares it with the recorded identity.
 * The load touches the note alone, so whether the source still exists or has changed shows at the
 * open.
 */
#include "incomingnote.h"

#include "tr.h"

#include <model/attachmentlimits.h>
#include <model/checkednames.h>
#include <model/jsoncoder.h>
#include <model/jsonreader.h>
#include <platform/atomicfile.h>
#include <platform/plainfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

namespace Vorlet::Writer {

OpenFile &OpenFile::operator=(OpenFile &&other) noexcept
{
    // Moving onto itself must not close the descriptor this object still owns.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        // The other object is left with -1, so its destructor closes nothing and the descriptor
        // keeps a single owner.
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

OpenFile::~OpenFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

static FileIdentity identityOf(const struct stat &status)
{
    // Seconds and the nanosecond remainder make one number: 5 s and 250 ns give 5,000,000,250. The
    // values are positional and must follow the order of FileIdentity's fields.
    return {qint64(status.st_size), qint64(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
            quint64(status.st_dev), quint64(status.st_ino)};
}

static QString lastError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Opens without waiting for a writer (a FIFO) and checks it is a plain file.
static Result<std::pair<OpenFile, FileIdentity>> openPlain(const QString &path, int flags)
{
    OpenFile file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags));
    if (file.fd() < 0) {
        const int error = errno;
        // ELOOP is what O_NOFOLLOW yields when the last part of the path is a link.
        // openNotedSource relies on its becoming Denied to name the link as the reason.
        return fail(error == ENOENT ? ErrorCode::NotFound : error == ELOOP ? ErrorCode::Denied : ErrorCode::Io,
                    Tr::tr("The file could not be opened."), path + u": "_s + lastError());
    }
    // The open descriptor is asked, not the path, so the identity describes the very file that
    // will be read even if the path is renamed or replaced meanwhile.
    struct stat status{};
    if (::fstat(file.fd(), &status) != 0)
        return fail(ErrorCode::Io, Tr::tr("The file could not be opened."), path + u": "_s + lastError());
    if (!S_ISREG(status.st_mode))
        return fail(ErrorCode::Invalid, Tr::tr("Only files can be added."), path + u": not a plain file"_s);
    return std::pair{std::move(file), identityOf(status)};
}

Result<std::pair<OpenFile, FileIdentity>> openChosenFile(const QString &path)
{
    return openPlain(path, 0);
}

Result<OpenFile> openNotedSource(const IncomingNote &note)
{
    const auto refused = [&note](const QString &why) {
        return fail(ErrorCode::Denied, Tr::tr("The file of a cut-off copy was refused."), note.source + u": "_s + why);
    };
    Result<std::pair<OpenFile, FileIdentity>> opened = openPlain(note.source, O_NOFOLLOW);
    if (!opened) {
        if (opened.error().code == ErrorCode::Denied)
            return refused(u"a link"_s);
        return fail(opened.error());
    }
    // A link further up the path leads elsewhere than the user's folder.
    if (QFileInfo(note.source).canonicalFilePath() != QDir::cleanPath(note.source))
        return refused(u"a link on the way"_s);
    // Tested before the identity, so an oversized file is reported as such even when it has also
    // changed.
    if (opened->second.size > maxAttachmentBytes)
        return refused(u"larger than an attachment"_s);
    // All four fields must match. An edit that keeps the length still shows in the modified time,
    // and a file replaced by another usually shows in the inode.
    if (opened->second != note.identity)
        return refused(u"not the file that was added, or changed since"_s);
    return std::move(opened->first);
}

Result<> saveIncomingNote(const QString &path, const IncomingNote &note)
{
    const FileIdentity &identity = note.identity;
    // The numbers are stored as text because a JSON number is commonly read as a double, exact
    // only up to 2^53, about 9.0e15. A modified time of 1,700,000,000 s is 1.7e18 ns and would be
    // rounded, and the identity would then no longer match.
    const QJsonObject json{{u"source"_s, note.source},
                           {u"name"_s, note.name},
                           {u"type"_s, rawValue(note.type)},
                           {u"size"_s, QString::number(identity.size)},
                           {u"modified"_s, QString::number(identity.modifiedNs)},
                           {u"device"_s, QString::number(identity.device)},
                           {u"inode"_s, QString::number(identity.inode)}};
    return writeFileAtomically(path, JSONCoder::encode(json));
}

static tl::unexpected<Error> unreadable(const QString &path, const QString &what)
{
    return fail(ErrorCode::Parse, Tr::tr("The note of a cut-off copy could not be read."), path + u": "_s + what);
}

Result<IncomingNote> loadIncomingNote(const QString &path)
{
    if (!PlainFile::exists(path))
        return unreadable(path, u"not a plain file"_s);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(path, file.errorString());
    // One byte more than allowed is requested: a note of 16384 bytes passes, while a 16385th byte
    // reveals a larger file without reading the rest of it.
    const QByteArray bytes = file.read(maxIncomingNoteBytes + 1);
    if (bytes.size() > maxIncomingNoteBytes)
        return unreadable(path, u"larger than a note"_s);
    const Result<QJsonObject> json = JSONCoder::decodeObject(bytes);
    if (!json)
        return unreadable(path, json.error().detail);

    JsonReader reader(*json, u"note"_s);
    IncomingNote note;
    note.source = reader.requiredString(u"source"_s);
    note.name = reader.requiredString(u"name"_s);
    const QString type = reader.requiredString(u"type"_s);
    const QString size = reader.requiredString(u"size"_s);
    const QString modified = reader.requiredString(u"modified"_s);
    const QString device = reader.requiredString(u"device"_s);
    const QString inode = reader.requiredString(u"inode"_s);
    // One check covers the seven reads above and has to come before their values are used.
    if (reader.failed())
        return unreadable(path, reader.error().detail);
    bool numbers[4] = {};
    note.identity = {size.toLongLong(&numbers[0]), modified.toLongLong(&numbers[1]), device.toULongLong(&numbers[2]),
                     inode.toULongLong(&numbers[3])};
    // A failed conversion yields 0, which could pass for a real value, so the flags decide. A
    // negative size, such as the -1 of an unset identity, is refused too; a negative modified time
    // is a date before 1970 and stays allowed.
    if (!std::all_of(std::begin(numbers), std::end(numbers), [](bool ok) { return ok; }) || note.identity.size < 0)
        return unreadable(path, u"the source's identity is no number"_s);
    const std::optional<AttachmentType> kind = attachmentTypeFromRaw(type);
    if (!kind)
        return unreadable(path, u"unknown type "_s + type);
    note.type = *kind;
    if (!QDir::isAbsolutePath(note.source))
        return unreadable(path, u"the source is no absolute path"_s);
    // The name has to come through the check unchanged and equal the last part of the source:
    // "/home/u/cat.png" goes with "cat.png" and nothing else.
    const Result<QString> checked = checkedAttachmentName(note.name);
    if (!checked || *checked != note.name || QFileInfo(note.source).fileName() != note.name)
        return unreadable(path, u"the name is not the source's file name"_s);
    return note;
}

} // namespace Vorlet::Writer
