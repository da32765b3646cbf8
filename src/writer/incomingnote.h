#pragma once

#include <model/attachmenttype.h>
#include <platform/result.h>

#include <QString>

namespace Vorlet::Writer {

// What a copy into a draft's attachments folder is made from. It is written beside the
// temporary copy before the copy starts and removed once the draft records the attachment, so
// a copy cut off by a crash or a kill can be made again when the draft is next loaded.
struct IncomingNote
{
    QString source; // the user's file, an absolute path
    QString name;   // the attachment's file name in the draft
    Model::AttachmentType type = Model::AttachmentType::File;
    friend bool operator==(const IncomingNote &, const IncomingNote &) = default;
};

// The note of the temporary copy "<name>" is "<name>.source".
inline constexpr char16_t incomingNoteSuffix[] = u".source";
// A note holds a path and a name: anything larger is no note of ours.
inline constexpr qint64 maxIncomingNoteBytes = 16 * 1024;

// Writes the note atomically.
[[nodiscard]] Result<> saveIncomingNote(const QString &path, const IncomingNote &note);
// Reads a note of at most maxIncomingNoteBytes from a plain file; one whose source is no
// absolute path, whose name is not the source's plain file name or whose type is unknown fails.
[[nodiscard]] Result<IncomingNote> loadIncomingNote(const QString &path);

} // namespace Vorlet::Writer
