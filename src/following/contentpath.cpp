/*
 * Turns outside text into a bare content path and builds gateway addresses from such paths;
 * checked() should run first, since gatewayUrl() does no validation of its own.
 */
#include "contentpath.h"

#include <model/helpers.h>

#include <Namewell/contentidentifier.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Following::ContentPath {

std::optional<QString> checked(const QString &text)
{
    QString path = text;
    if (path.startsWith(u"/ipfs/"_s))
        path = path.mid(6);
    const QStringList segments = path.split(u'/');
    if (segments.isEmpty() || !Namewell::ContentIdentifier::isCID(segments.first()))
        return std::nullopt;
    // Segment 0 was tested as the identifier. A closing slash leaves one empty last segment, which
    // passes; "<cid>//a" has an empty segment in the middle and is refused.
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const QString &segment = segments.at(i);
        // A closing "/" after the identifier or a folder is harmless.
        if (segment.isEmpty() && i == segments.size() - 1)
            continue;
        if (segment.isEmpty() || segment == u"."_s || segment == u".."_s || segment.contains(u'\\'))
            return std::nullopt;
        for (const QChar c : segment) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                return std::nullopt;
        }
    }
    if (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QUrl gatewayUrl(const QString &gateway, const QString &contentPath, const QString &file)
{
    QString text = gateway + u"/ipfs"_s;
    // Encoding each segment separately keeps the slashes between them. A path ending in "/" would
    // add an empty segment and so a double slash.
    for (const QString &segment : contentPath.split(u'/'))
        text += u'/' + Model::percentEncoded(segment);
    text += u'/';
    if (!file.isEmpty())
        text += Model::percentEncoded(file);
    return QUrl(text, QUrl::StrictMode);
}

} // namespace Vorlet::Following::ContentPath
