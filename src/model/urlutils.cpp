#include "urlutils.h"

#include "currentsettings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>

using namespace Qt::StringLiterals;

namespace Vorlet::Model::URLUtils {

// A rebuild asks for paths thousands of times a second. A root that passed its checks is
// trusted for this long on the thread that checked it; a change of the setting is seen at once
// (it is part of the key), a failed check is never kept.
static constexpr int trustedForMs = 1000;

struct CheckedRoot
{
    QString stored;
    QString root;
    QDeadlineTimer fresh;
};

// The chosen root when it can be used now; empty when not. The choice itself is never dropped
// here: a volume that is away, or a library folder not there yet, is told to the user at start
// (unavailableLibraryLocation()), who decides, so nothing switches libraries behind their back.
static QString checkedRoot(const QString &stored)
{
    if (stored.isEmpty())
        return defaultLibraryPath();
    const QString chosen = QDir::cleanPath(stored);
    if (!QFileInfo::exists(chosen))
        return {};
    const QString candidate = chosen + u"/Vorlet"_s;
    // On this platform access is a plain check that the folder can be used.
    const QFileInfo info(candidate);
    if (!info.isDir() || !info.isReadable() || !info.isWritable())
        return {};
    return candidate;
}

std::optional<QString> unavailableLibraryLocation()
{
    const QVariant value = CurrentSettings::value(QString::fromLatin1(libraryLocationKey));
    const QString stored = value.isValid() ? value.toString() : QString();
    if (stored.isEmpty() || !checkedRoot(stored).isEmpty())
        return std::nullopt;
    return QDir::cleanPath(stored);
}

QString libraryPath()
{
    static thread_local CheckedRoot checked;
    const QVariant value = CurrentSettings::value(QString::fromLatin1(libraryLocationKey));
    const QString stored = value.isValid() ? value.toString() : QString();
    if (!checked.root.isEmpty() && checked.stored == stored && !checked.fresh.hasExpired())
        return checked.root;
    const QString root = checkedRoot(stored);
    if (root.isEmpty()) {
        // Never another library in its place: what would be written goes nowhere (and fails)
        // until the user has decided, instead of starting a second library unawares.
        checked = {};
        return QDir::cleanPath(stored) + u"/Vorlet"_s;
    }
    checked = {stored, root, QDeadlineTimer(trustedForMs)};
    return root;
}

QString ensuredLibraryFolder(const QString &path)
{
    // Folders made or found on this thread a moment ago are not made again.
    static thread_local QHash<QString, std::pair<QString, QDeadlineTimer>> ensured;
    const auto known = ensured.constFind(path);
    if (known != ensured.cend() && !known->second.hasExpired())
        return known->first;
    if (ensured.size() > 64)
        ensured.clear();
    // Nothing is made in a library that cannot be reached, not even its own folder again.
    if (unavailableLibraryLocation())
        return QDir::cleanPath(path);
    const QString folder = StandardFolders::ensuredFolder(path);
    ensured.insert(path, {folder, QDeadlineTimer(trustedForMs)});
    return folder;
}

bool makeFolder(const QString &path)
{
    if (const std::optional<QString> away = unavailableLibraryLocation()) {
        const QString clean = QDir::cleanPath(QDir(path).absolutePath());
        if (clean == *away || clean.startsWith(*away + u'/'))
            return false;
    }
    return QDir().mkpath(path);
}

bool isVorletLink(const QString &link)
{
    // The scheme is compared exactly, before any normalisation.
    if (!link.startsWith(u"vorlet:"_s) || !QUrl(link).isValid())
        return false;
    return link != u"vorlet://Template"_s;
}

} // namespace Vorlet::Model::URLUtils
