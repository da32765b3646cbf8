#include "publicnames.h"

#include <model/jsoncoder.h>

#include <QRegularExpression>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace Vorlet::Render::PublicNames {

bool isReservedTagKey(const QString &key)
{
    static const QRegularExpression indexPage(u"^page[0-9]+$"_s);
    return key == u"index"_s || key == u"tags"_s || key == u"archive"_s || key == u"archives"_s
           || indexPage.match(key).hasMatch();
}

static bool isPlainComponent(const QString &name)
{
    if (!Model::safePathComponent(name))
        return false;
    // Control characters never belong in a file name a browser has to request.
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

std::optional<QString> tagPageFileName(const QString &key)
{
    if (isReservedTagKey(key) || !isPlainComponent(key))
        return std::nullopt;
    return key + u".html"_s;
}

std::optional<QString> slugFolderName(const QString &slug)
{
    // An identifier would land on an article's own folder.
    if (!isPlainComponent(slug) || slug == u"assets"_s || !QUuid::fromString(slug).isNull())
        return std::nullopt;
    return slug;
}

} // namespace Vorlet::Render::PublicNames
