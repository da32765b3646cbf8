#include "urlutils.h"

#include "currentsettings.h"

#include <platform/debugprint.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace Vorlet::Model::URLUtils {

QString libraryPath()
{
    const QString key = QString::fromLatin1(libraryLocationKey);
    const QVariant stored = CurrentSettings::value(key);
    if (!stored.isValid() || stored.toString().isEmpty())
        return defaultLibraryPath();
    const QString chosen = QDir::cleanPath(stored.toString());
    if (!QFileInfo::exists(chosen)) // a volume that is away: keep the choice for later
        return defaultLibraryPath();
    const QString candidate = chosen + u"/Vorlet"_s;
    if (!QFileInfo::exists(candidate)) {
        QSettings().remove(key); // rare: a fresh object writes the change back
        return defaultLibraryPath();
    }
    // On this platform access is a plain check that the folder can be used.
    const QFileInfo info(candidate);
    if (!info.isDir() || !info.isReadable() || !info.isWritable()) {
        QSettings().remove(key); // rare: a fresh object writes the change back
        debugPrint(u"failed to start accessing security scoped resource, abort & restore to default."_s);
        return defaultLibraryPath();
    }
    return candidate;
}

bool isVorletLink(const QString &link)
{
    // The scheme is compared exactly, before any normalisation.
    if (!link.startsWith(u"vorlet:"_s) || !QUrl(link).isValid())
        return false;
    return link != u"vorlet://Template"_s;
}

} // namespace Vorlet::Model::URLUtils
