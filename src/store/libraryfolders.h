#pragma once

#include <QString>

// The library's folders the store reads, made when missing: a library made anew a moment ago has
// none yet.
namespace Vorlet::Store::LibraryFolders {

QString madeMyRoot();
QString madeFollowingRoot();

} // namespace Vorlet::Store::LibraryFolders
