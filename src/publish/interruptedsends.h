#pragma once

#include <QString>

namespace Vorlet::Publish {

// A post's send builds the post's new public folder beside the live one (".<name>.sending"),
// moves the live one aside (".<name>.previous"), swaps the new one in, and removes the old one
// last. A send cut off by a crash or a kill leaves those folders behind; the draft it came from
// is removed only after them, so it is still there to send again.
//
// Puts a site's public folder right after such sends, so that each post's folder matches its
// record (in `articlesFolder`, "<id>.json"):
// - a ".sending" folder is removed (it was never swapped in);
// - with a ".previous" folder, the send stopped between the swap and its end: a new post whose
//   record was never written goes (both folders), and otherwise the folder that holds every
//   attachment the record names stays and the other goes;
// - the empty folder of a new post whose record was never written goes.
// Done once per folder per process, at the site's first load, before anything of the site can
// be sent; safe on any thread. Gives the number of folders it put right.
int recoverInterruptedSends(const QString &sitePublicFolder, const QString &articlesFolder);

} // namespace Vorlet::Publish
