#include "incomingnote.h"

#include "tr.h"

#include <model/checkednames.h>
#include <model/jsoncoder.h>
#include <model/jsonreader.h>
#include <platform/atomicfile.h>
#include <platform/plainfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

namespace Vorlet::Writer {

Result<> saveIncomingNote(const QString &path, const IncomingNote &note)
{
    const QJsonObject json{{u"source"_s, note.source}, {u"name"_s, note.name}, {u"type"_s, rawValue(note.type)}};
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
    if (reader.failed())
        return unreadable(path, reader.error().detail);
    const std::optional<AttachmentType> kind = attachmentTypeFromRaw(type);
    if (!kind)
        return unreadable(path, u"unknown type "_s + type);
    note.type = *kind;
    if (!QDir::isAbsolutePath(note.source))
        return unreadable(path, u"the source is no absolute path"_s);
    const Result<QString> checked = checkedAttachmentName(note.name);
    if (!checked || *checked != note.name || QFileInfo(note.source).fileName() != note.name)
        return unreadable(path, u"the name is not the source's file name"_s);
    return note;
}

} // namespace Vorlet::Writer
