#pragma once

#include <QDateTime>
#include <QString>

namespace Vorlet::Folders {

// Whether anything in a folder tree changed after a moment: a file written, added, renamed or
// deleted (which touches its folder), or its metadata changed; the folder itself moved away and
// back is not a change. Reads only the entries' times, so it is cheap enough to run on a worker
// every few seconds; a tree larger than the bound is read up to the bound.
class FolderChangeScan final
{
public:
    static constexpr int maximumEntries = 50'000;

    [[nodiscard]] static bool changedSince(const QString &folder, const QDateTime &since,
                                           int maximumEntries = FolderChangeScan::maximumEntries);
};

} // namespace Vorlet::Folders
