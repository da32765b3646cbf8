/*
 * Sorts one listed attachment into a state, asking the cheap questions first: the name, then
 * existence and size, and only for a small file its content. The first question that settles the
 * matter ends the check.
 */
#include "attachmentcheck.h"

#include "medialog.h"
#include "publicfolder.h"
#include "tr.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

// Larger files are taken as they are; an error reply of the node is always shorter.
constexpr qint64 smallFileLimit = 999;

Result<AttachmentState> checkAttachment(const PublicFolder &folder, const QString &name)
{
    const std::optional<QString> path = folder.filePath(name);
    if (!path)
        return AttachmentState::NotPlainName;
    const QString prefix = u"Attachments check: "_s + *path;
    const QFileInfo info(*path);
    if (!info.exists()) {
        MediaLog::debug(prefix + u" is missing"_s);
        return AttachmentState::Missing;
    }
    const qint64 size = info.size();
    if (size <= 0) {
        MediaLog::debug(prefix + u" is empty"_s);
        return AttachmentState::Empty;
    }
    // A file of 1,000 bytes is accepted here without being opened; one of 999 bytes is still read
    // below.
    if (size > smallFileLimit) {
        MediaLog::debug(prefix + u" is OK"_s);
        return AttachmentState::Ok;
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        return fail(ErrorCode::Io, MediaTr::tr("The attachment \"%1\" could not be read.").arg(name),
                    *path + u": "_s + file.errorString());
    }
    const QByteArray bytes = file.readAll();
    // Both phrases must occur, in any order: a short note that merely contains "under" stays OK.
    if (bytes.contains("no link named") && bytes.contains("under")) {
        MediaLog::debug(prefix + u" is a broken link"_s);
        return AttachmentState::BrokenLink;
    }
    MediaLog::debug(prefix + u" is OK"_s);
    return AttachmentState::Ok;
}

} // namespace Vorlet::Render
