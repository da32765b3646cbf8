#pragma once

#include <QByteArray>

#include <sys/stat.h>

namespace Vorlet::Render {

// Replacing a page through a spare file, so a rebuild that replaces thousands of pages neither
// makes nor frees a file each time (on some file systems making a file right after thousands
// were freed costs far more than writing one). Each thread keeps one spare in the library's
// hidden folder ".PageSpares": the new bytes go into the spare, and one atomic exchange of the
// two names puts them in the page's place; the page's old file becomes the thread's next spare.
// Readers and a publish see the old bytes or the new ones, never a mix, as with a rename. A
// spare that someone still has open (a reader of the old page) or that has another name is
// dropped and never written. Every answer of false leaves the target as it was.
namespace PageSpare {

// Writes `data` into the thread's spare and exchanges it with the regular file `target`
// (whose lstat() is `existing`). False when there is no usable spare.
[[nodiscard]] bool replace(const QByteArray &target, const struct stat &existing, const QByteArray &data);
// Exchanges the freshly written `temporary` with the regular file `target` and keeps the old
// file as the thread's spare; false when the two cannot be exchanged (nothing changed then).
[[nodiscard]] bool exchangeAndKeep(const QByteArray &temporary, const QByteArray &target, const struct stat &existing);
// Removes every spare file (those of this program's threads and any left by a program that is
// no longer running) and, when it is empty then, their folder; the threads make new ones when
// they need them. Called when a build or rebuild is done, so no spare outlives the work it
// served.
void releaseAll();

} // namespace PageSpare

} // namespace Vorlet::Render
