#pragma once

#include <platform/standardfolders.h>

#include <QString>
#include <QUrl>

namespace Vorlet::Model::URLUtils {

// The setting that holds the folder the user chose for the library (a plain absolute path);
// the library root is its subfolder "Vorlet".
inline constexpr char libraryLocationKey[] = "VorletSettingsLibraryLocationKey";

// The library root, worked out afresh on every call from the setting above; it falls back to
// defaultLibraryPath() when the chosen folder is missing or unusable. Never empty.
QString libraryPath();

// Standard folders outside the library, absolute, created when missing, worked out once.
using StandardFolders::applicationSupportPath; // holds the node repository "ipfs"
using StandardFolders::cachesPath;
using StandardFolders::defaultLibraryPath; // "Vorlet" inside documentsPath()
using StandardFolders::documentsPath;
using StandardFolders::temporaryPath; // "tmp" inside cachesPath(), this user only

// True for a link of the program's own "vorlet" scheme, except the template browser's
// "vorlet://Template".
bool isVorletLink(const QUrl &url);
// The same test on the link as typed: the scheme must be exactly "vorlet".
bool isVorletLink(const QString &link);

} // namespace Vorlet::Model::URLUtils
