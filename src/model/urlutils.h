#pragma once

#include <platform/standardfolders.h>

#include <QString>
#include <QUrl>

#include <optional>

namespace Vorlet::Model::URLUtils {

// The setting that holds the folder the user chose for the library (a plain absolute path);
// the library root is its subfolder "Vorlet".
inline constexpr char libraryLocationKey[] = "VorletSettingsLibraryLocationKey";

// The library root, worked out afresh on every call from the setting above. A chosen library
// that cannot be reached (its volume is away) stays the root: nothing falls back to
// defaultLibraryPath(), so writes fail instead of going to another library. Never empty. A change of
// the setting takes effect at once; a chosen folder that passed its checks is trusted for a
// second on the thread that checked it (a volume unplugged is seen within that second). The
// setting is never changed here.
QString libraryPath();
// The folder the user chose for the library when its library cannot be used now (its volume
// is away, its "Vorlet" folder is missing or closed to this user); none when the library is at
// its default place or the chosen one is fine.
std::optional<QString> unavailableLibraryLocation();
// The absolute folder, made when missing (never while the library cannot be reached); a folder
// made or found on this thread within the last second is not looked at again.
QString ensuredLibraryFolder(const QString &path);

// QDir().mkpath() for folders of the library: a folder inside a library that cannot be reached
// now is not made (nor the library's own folders on the way to it); false then, as for any
// folder that could not be made.
bool makeFolder(const QString &path);

// Standard folders outside the library, absolute, created when missing, worked out once.
using StandardFolders::applicationSupportPath; // holds the node repository "ipfs"
using StandardFolders::cachesPath;
using StandardFolders::defaultLibraryPath; // "Vorlet" inside documentsPath()
using StandardFolders::documentsPath;
using StandardFolders::temporaryPath; // "tmp" inside cachesPath(), this user only

// True for a link of the program's own "vorlet" scheme (exactly "vorlet", case-sensitive),
// except the template browser's "vorlet://Template" (compared exactly). Tested on the link's
// text as it came: a QUrl folds the case of scheme and host, so the comparisons could not be
// exact on it.
bool isVorletLink(const QString &link);

} // namespace Vorlet::Model::URLUtils
