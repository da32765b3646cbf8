#pragma once

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace Vorlet::Render {

// What a finished build leaves behind that no build produced: the temporary files of writes cut
// short (<name>.tmp-<pid>-<n>, by a process that has ended), pages the site no longer has (a tag
// no post carries, an index page beyond the last, a list the template switched off) and the
// copies of posts under slugs they no longer have. Nothing of a process still running is touched, and
// no link is followed: a link is removed as the entry it is.
namespace Leftovers {

// Whether `name` is a temporary file of a write, "<target>.tmp-<pid>-<n>"; the pid when it is.
[[nodiscard]] std::optional<qint64> temporaryFileOwner(const QString &name);
// Whether a process of that id runs (or may: one of another user).
[[nodiscard]] bool processRuns(qint64 pid);

// Removes temporaries of ended processes in `folder`, and in its sub-folders when `deep`.
// Returns how many went.
int removeTemporaries(const QString &folder, bool deep);
// True the first time it is asked about `folder` in this process. Any thread.
[[nodiscard]] bool firstSweepOf(const QString &folder);

// The site's public folder after a complete render: `pages` are the site-level pages (the
// ".html" files at its root and "podcast.xml") the render wrote; `slugFolders` the folder names
// of the posts' slugs; `articles` the ids of the site's posts, whose records lie in
// `recordFolder`. Every other page at the root and every copy of one of those posts under another
// slug goes, and so does the folder of a post the site does not list and has no record of, when
// an ended process left it (it was last changed before this process started: a post being sent
// or imported now has its folder before the site lists it). At the folder's first sweep in this
// process, every temporary of an ended process in it goes too, and the folder is listed; at a
// later sweep, only what the renders of this process wrote since the last sweep is looked at
// (see noteUnsweptPages()). Returns how many entries went.
int sweepPublicFolder(const QString &publicFolder, const QSet<QString> &pages, const QSet<QString> &slugFolders,
                      const QSet<QUuid> &articles, const QString &recordFolder);

// The site-level pages a render wrote that did not complete (so did not sweep): the next
// complete render of the folder removes those it does not write again.
void noteUnsweptPages(const QString &publicFolder, const QSet<QString> &pages);

} // namespace Leftovers

} // namespace Vorlet::Render
