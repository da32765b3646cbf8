#pragma once

#include <model/attachmenttype.h>
#include <platform/result.h>

#include <QString>

#include <utility>

namespace Vorlet::Writer {

// Which file a path named when it was looked at: a copy made again later is made only from
// that very file, unchanged.
struct FileIdentity
{
    qint64 size = -1;
    qint64 modifiedNs = 0; // nanoseconds since 1970
    quint64 device = 0;
    quint64 inode = 0;
    friend bool operator==(const FileIdentity &, const FileIdentity &) = default;
};

// What a copy into a draft's attachments folder is made from. It is written beside the
// temporary copy before the copy starts and removed once the draft records the attachment, so
// a copy cut off by a crash or a kill can be made again when the draft is next loaded.
struct IncomingNote
{
    QString source; // the user's file, an absolute path
    QString name;   // the attachment's file name in the draft
    Model::AttachmentType type = Model::AttachmentType::File;
    FileIdentity identity; // the source's, when the user added it
    friend bool operator==(const IncomingNote &, const IncomingNote &) = default;
};

// An open file descriptor, closed with this.
class OpenFile final
{
public:
    explicit OpenFile(int fd = -1) : m_fd(fd) {}
    OpenFile(OpenFile &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    OpenFile &operator=(OpenFile &&other) noexcept;
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;
    ~OpenFile();
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// The plain file at `path` opened for reading (links followed: the user chose it), with its
// identity; NotFound, or Invalid for anything but a plain file.
[[nodiscard]] Result<std::pair<OpenFile, FileIdentity>> openChosenFile(const QString &path);
// The file a note names, opened for a copy made again: only a plain file at exactly that path
// (no link on the way, the last part opened without following one), within the attachment
// bound, and still the file the user added (the same identity). NotFound when it is gone;
// Denied, with the reason in the detail, otherwise.
[[nodiscard]] Result<OpenFile> openNotedSource(const IncomingNote &note);

// The note of the temporary copy "<name>" is "<name>.source".
inline constexpr char16_t incomingNoteSuffix[] = u".source";
// A note holds a path and a name: anything larger is no note of ours.
inline constexpr qint64 maxIncomingNoteBytes = 16 * 1024;

// Writes the note atomically.
[[nodiscard]] Result<> saveIncomingNote(const QString &path, const IncomingNote &note);
// Reads a note of at most maxIncomingNoteBytes from a plain file; one whose source is no
// absolute path, whose name is not the source's plain file name, whose type is unknown or
// that lacks the source's identity fails.
[[nodiscard]] Result<IncomingNote> loadIncomingNote(const QString &path);

} // namespace Vorlet::Writer
