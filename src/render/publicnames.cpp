/*
 * Decides which tag keys and slugs may become file or folder names, and forms their addresses. A
 * name first passes isPlainComponent() and a check against names already taken; the address
 * functions percent-encode it only after that. A refused tag key yields nothing, while a refused
 * slug gives way to the article's identifier.
 */
#include "publicnames.h"

#include <model/helpers.h>
#include <model/jsoncoder.h>

#include <QRegularExpression>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace Vorlet::Render::PublicNames {

bool isReservedTagKey(const QString &key)
{
    // Anchored at both ends: "page12" is reserved, "page12a" is not.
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
        // Refuses a tab or a line break, for example.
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

// The files and folders a site render makes beside the article folders (compared without
// case, as a case-insensitive volume would).
static bool isSiteFileName(const QString &name)
{
    static const QStringList names{u"assets"_s,  u"index.html"_s, u"tags.html"_s,   u"archive.html"_s,
                                   u"archives.html"_s, u"rss.xml"_s, u"podcast.xml"_s, u"vorlet.json"_s,
                                   u"robots.txt"_s, u"avatar.png"_s, u"favicon.ico"_s,
                                   u"podcastCoverArt.png"_s, u"templateSettings.json"_s};
    // Covers every index page number, which a fixed list cannot; "Page2.HTML" matches too.
    static const QRegularExpression indexPage(u"^page[0-9]+\\.html$"_s, QRegularExpression::CaseInsensitiveOption);
    return names.contains(name, Qt::CaseInsensitive) || indexPage.match(name).hasMatch();
}

std::optional<QString> slugFolderName(const QString &slug)
{
    // An identifier would land on an article's own folder.
    if (!isPlainComponent(slug) || isSiteFileName(slug) || !QUuid::fromString(slug).isNull())
        return std::nullopt;
    return slug;
}

std::optional<QString> tagPageAddress(const QString &key)
{
    const std::optional<QString> file = tagPageFileName(key);
    if (!file)
        return std::nullopt;
    // Encoding comes last, since the checks must see the real name and "%23" belongs in links, not
    // on disk.
    return Model::urlPathSegment(*file);
}

QString articleFolderAddress(const std::optional<QString> &slug, const QString &id)
{
    // A missing slug and a refused one end alike: the slug "assets" leads to the identifier's
    // folder.
    if (slug) {
        if (const std::optional<QString> folder = slugFolderName(*slug))
            return Model::urlPathSegment(*folder);
    }
    return Model::urlPathSegment(id);
}

} // namespace Vorlet::Render::PublicNames
