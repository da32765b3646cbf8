#include "publicfolder.h"

#include "medialog.h"

#include <model/jsoncoder.h>

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace Vorlet::Render {

std::optional<QString> PublicFolder::filePath(const QString &name) const
{
    // An article without a site has no folder; a relative path would land in the working one.
    if (m_path.isEmpty() || QDir::isRelativePath(m_path))
        return std::nullopt;
    const Result<QString> component = Model::safeFileName(name);
    if (!component) {
        MediaLog::debug(u"Skipping file name that is not a plain name: "_s + name);
        return std::nullopt;
    }
    return QDir(m_path).absoluteFilePath(*component);
}

std::optional<QString> PublicFolder::existingFilePath(const QString &name) const
{
    std::optional<QString> path = filePath(name);
    if (!path)
        return std::nullopt;
    const QFileInfo info(*path);
    if (!info.isFile())
        return std::nullopt;
    // A link is followed only while it stays in the folder: an attachment is published and
    // pinned, so a link to a private file elsewhere must not be.
    if (info.isSymLink()
        && !info.canonicalFilePath().startsWith(QDir(m_path).canonicalPath() + u'/')) {
        MediaLog::debug(u"Skipping link that leaves the public folder: "_s + name);
        return std::nullopt;
    }
    return path;
}

} // namespace Vorlet::Render
