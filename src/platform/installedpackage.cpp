#include "installedpackage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Vorlet {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::InstalledPackage)
};

// dpkg's records are small text files; anything far larger is not one and is not read whole.
static constexpr qint64 maximumListBytes = 64 * 1024 * 1024;
static constexpr qint64 maximumStatusBytes = 256 * 1024 * 1024;

// A file list names one path per line, as installed ("/usr/lib/vorlet/vorlet").
static bool listHolds(const QString &listPath, const QString &file, const QString &canonical)
{
    QFile list(listPath);
    if (list.size() > maximumListBytes || !list.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wanted = QFile::encodeName(file);
    const QByteArray wantedName = '/' + QFile::encodeName(QFileInfo(file).fileName());
    while (!list.atEnd()) {
        QByteArray line = list.readLine(64 * 1024);
        if (line.endsWith('\n'))
            line.chop(1);
        if (line == wanted)
            return true;
        // The package may name the file through a linked folder (/lib for /usr/lib): the same
        // file once the links are followed.
        if (!canonical.isEmpty() && line.endsWith(wantedName)
            && QFileInfo(QFile::decodeName(line)).canonicalFilePath() == canonical)
            return true;
    }
    return false;
}

// "vorlet.list" or "vorlet:amd64.list" -> "vorlet".
static QString packageOfList(const QString &listName)
{
    QString name = listName.chopped(5);
    const qsizetype colon = name.indexOf(u':');
    return colon < 0 ? name : name.left(colon);
}

Result<InstalledPackage> InstalledPackage::owning(const QString &file, const QStringList &likely,
                                                  const QString &database)
{
    const QDir info(database + u"/info"_s);
    if (!info.exists())
        return fail(ErrorCode::NotFound, Tr::tr("This system keeps no record of installed packages."),
                    info.path() + u" does not exist"_s);
    const QString canonical = QFileInfo(file).canonicalFilePath();
    QStringList lists = info.entryList({u"*.list"_s}, QDir::Files);
    std::stable_partition(lists.begin(), lists.end(),
                          [&likely](const QString &list) { return likely.contains(packageOfList(list)); });
    for (const QString &list : std::as_const(lists)) {
        if (!listHolds(info.filePath(list), file, canonical)
            && (canonical == file || !listHolds(info.filePath(list), canonical, canonical)))
            continue;
        // The list of a removed package whose configuration files are kept names them still.
        InstalledPackage package;
        package.name = packageOfList(list);
        package.version = installedVersion(package.name, database);
        if (!package.version.isEmpty())
            return package;
    }
    return fail(ErrorCode::NotFound,
                Tr::tr("The program is not installed from a package: %1 belongs to no installed package.")
                    .arg(QDir::toNativeSeparators(file)),
                file + u" is in no file list of "_s + info.path());
}

QString InstalledPackage::installedVersion(const QString &package, const QString &database)
{
    QFile status(database + u"/status"_s);
    if (status.size() > maximumStatusBytes || !status.open(QIODevice::ReadOnly))
        return {};
    // Paragraphs of "Field: value" lines, a blank line apart.
    const QByteArray wanted = "Package: " + package.toUtf8();
    bool inPackage = false;
    bool installed = false;
    QString version;
    const auto finish = [&] { return inPackage && installed ? version : QString(); };
    while (!status.atEnd()) {
        const QByteArray line = status.readLine(64 * 1024).trimmed();
        if (line.isEmpty()) {
            if (inPackage && installed)
                return version;
            inPackage = installed = false;
            version.clear();
            continue;
        }
        if (line.startsWith("Package: "))
            inPackage = line == wanted;
        else if (inPackage && line.startsWith("Status: "))
            installed = line.endsWith(" installed");
        else if (inPackage && line.startsWith("Version: "))
            version = QString::fromUtf8(line.mid(9));
    }
    return finish();
}

} // namespace Vorlet
