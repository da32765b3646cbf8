/*
 * Takes the writable locations from QStandardPaths, makes each one a clean absolute path and
 * creates it. Four of the paths are kept in function-local statics, while the library folder is
 * ensured again at each call. A path is returned even when its folder could not be made, so a
 * caller notices only when it uses it.
 */
#include "standardfolders.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace Vorlet::StandardFolders {

static Q_LOGGING_CATEGORY(lcStandardFolders, "VorletURLUtils")

QString ensuredFolder(const QString &path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    if (!QDir().mkpath(absolute))
        qCWarning(lcStandardFolders).noquote() << "Could not create the folder" << absolute;
    return absolute;
}

static QString standardFolder(QStandardPaths::StandardLocation location)
{
    return ensuredFolder(QStandardPaths::writableLocation(location));
}

QString applicationSupportPath()
{
    // Qt builds this location from the organisation and application names, so they must be set
    // before the first call: the static keeps what it got then.
    static const QString path = standardFolder(QStandardPaths::AppDataLocation);
    return path;
}

QString documentsPath()
{
    static const QString path = standardFolder(QStandardPaths::DocumentsLocation);
    return path;
}

QString cachesPath()
{
    static const QString path = standardFolder(QStandardPaths::CacheLocation);
    return path;
}

QString defaultLibraryPath()
{
    return ensuredFolder(documentsPath() + u"/Vorlet"_s);
}

QString temporaryPath()
{
    static const QString path = [] {
        const QString folder = ensuredFolder(cachesPath() + u"/tmp"_s);
        // mkpath leaves the mode to the umask, so the rights are narrowed to the owner afterwards
        // (0700).
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                          | QFileDevice::ExeOwner);
        return folder;
    }();
    return path;
}

} // namespace Vorlet::StandardFolders
