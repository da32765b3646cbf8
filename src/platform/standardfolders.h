#pragma once

#include <QString>

// The per-user folders outside the library, on the XDG locations. Each is absolute, created
// when missing, and worked out once per process (safely under concurrent first use).
namespace Vorlet::StandardFolders {

QString applicationSupportPath(); // holds the node repository "ipfs"
QString documentsPath();
QString cachesPath();
QString defaultLibraryPath(); // "Vorlet" inside documentsPath(), made again if removed
QString temporaryPath();      // "tmp" inside cachesPath(), readable by this user only

// Creates the folder with its parents and gives its clean absolute path (logged on failure).
QString ensuredFolder(const QString &path);

} // namespace Vorlet::StandardFolders
