#include "folderchangescan.h"

#include <QDirIterator>
#include <QFileInfo>

namespace Vorlet::Folders {

// The last time the entry itself changed: its content (modification) or its inode (a rename,
// a permission change, a hard link), whichever came later.
static QDateTime lastChange(const QFileInfo &info)
{
    return std::max(info.lastModified(), info.metadataChangeTime());
}

bool FolderChangeScan::changedSince(const QString &folder, const QDateTime &since, int maximumEntries)
{
    const QFileInfo root(folder);
    if (!root.isDir())
        return false;
    // The folder's own inode changes when the folder itself is renamed or moved, which changes
    // nothing that was published: only its entries' changes (its modification time) count.
    if (root.lastModified() > since)
        return true;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    for (int seen = 0; it.hasNext() && seen < maximumEntries; ++seen) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (lastChange(info) > since)
            return true;
    }
    return false;
}

} // namespace Vorlet::Folders
