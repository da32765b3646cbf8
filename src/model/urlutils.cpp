#include "urlutils.h"

#include <platform/debugprint.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace Vorlet::Model::URLUtils {

QString libraryPath()
{
    QSettings settings;
    const QString key = QString::fromLatin1(libraryLocationKey);
    const QVariant stored = settings.value(key);
    if (!stored.isValid() || stored.toString().isEmpty())
        return defaultLibraryPath();
    const QString chosen = QDir::cleanPath(stored.toString());
    if (!QFileInfo::exists(chosen)) // a volume that is away: keep the choice for later
        return defaultLibraryPath();
    const QString candidate = chosen + u"/Vorlet"_s;
    if (!QFileInfo::exists(candidate)) {
        settings.remove(key);
        return defaultLibraryPath();
    }
    // On this platform access is a plain check that the folder can be used.
    const QFileInfo info(candidate);
    if (!info.isDir() || !info.isReadable() || !info.isWritable()) {
        settings.remove(key);
        debugPrint(u"failed to start accessing security scoped resource, abort & restore to default."_s);
        return defaultLibraryPath();
    }
    return candidate;
}

bool isVorletLink(const QUrl &url)
{
    if (!url.isValid() || url.scheme() != u"vorlet"_s)
        return false;
    return url.toString(QUrl::FullyEncoded) != u"vorlet://Template"_s;
}

} // namespace Vorlet::Model::URLUtils
