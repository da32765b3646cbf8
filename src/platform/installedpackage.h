#pragma once

#include <platform/result.h>

#include <QString>
#include <QStringList>

namespace Vorlet {

// The Debian package a file was installed by, as dpkg's own records say: the package whose file
// list holds the file, and the version its status entry names.
struct InstalledPackage
{
    QString name;    // "vorlet"
    QString version; // "0.1.0"
    friend bool operator==(const InstalledPackage &, const InstalledPackage &) = default;

    // The installed package that owns `file` in the dpkg database at `database` ("/var/lib/dpkg"). The
    // file lists of the packages named in `likely` are read first; then every other one.
    [[nodiscard]] static Result<InstalledPackage> owning(const QString &file, const QStringList &likely = {},
                                                         const QString &database = QStringLiteral("/var/lib/dpkg"));
    // The installed version of `package` (its status entry), empty when it is not installed.
    static QString installedVersion(const QString &package, const QString &database = QStringLiteral("/var/lib/dpkg"));
};

} // namespace Vorlet
