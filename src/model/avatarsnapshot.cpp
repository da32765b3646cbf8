/*
 * Remembers the bytes of a site's four avatar files and its picture in memory, tells whether the
 * files have changed since, and puts them back on request.
 */
#include "avatarsnapshot.h"

#include <model/myvorletmodel.h>
#include <platform/atomicfile.h>

#include <QFile>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

// An empty file gives empty bytes, which is not the same as no value; the comparisons below keep
// the two apart.
static std::optional<QByteArray> bytesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

AvatarSnapshot AvatarSnapshot::take(const Model::MyVorletModel &site)
{
    AvatarSnapshot snapshot;
    const QStringList paths{site.avatarPath(), site.publicAvatarPath(), site.basePath() + u"/favicon.ico"_s,
                            site.publicBasePath() + u"/favicon.ico"_s};
    for (const QString &path : paths)
        snapshot.m_files.append({path, bytesOf(path)});
    snapshot.m_avatar = site.avatar();
    return snapshot;
}

bool AvatarSnapshot::changed() const
{
    for (const File &file : m_files) {
        // Bytes are compared, not dates, so a file rewritten with the same content does not count
        // as changed.
        if (bytesOf(file.path) != file.bytes)
            return true;
    }
    return false;
}

Result<> AvatarSnapshot::restore(Model::MyVorletModel &site) const
{
    for (const File &file : m_files) {
        // Skipping files that already match also lets a second call go on where a failed one
        // stopped.
        if (bytesOf(file.path) == file.bytes)
            continue;
        if (file.bytes) {
            if (Result<> written = writeFileAtomically(file.path, *file.bytes); !written)
                return written;
        } else if (QFile stale(file.path); stale.exists() && !stale.remove()) {
            return fail(VorletError::AvatarError, ErrorCode::Io, u"The avatar could not be put back."_s,
                        file.path + u": "_s + stale.errorString());
        }
    }
    // Reached only when every file is back; after a failure the site keeps its current picture.
    site.setAvatar(m_avatar);
    return {};
}

} // namespace Vorlet::Publish
