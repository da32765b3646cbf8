#pragma once

// A small site of four articles (one with a hero image, one with audio, one with a video
// link, one page in the navigation) and the contexts its pages are rendered from.

#include <render/articlepage.h>
#include <render/contextkeys.h>
#include <render/ownsiterecord.h>
#include <render/sitedocumentrecord.h>
#include <render/template.h>
#include <render/textfilters.h>
#include <model/jsoncoder.h>

#include <templating/valuemap.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTimeZone>

namespace Fixture {

using namespace Qt::StringLiterals;
using Vorlet::Render::ArticlePage;
using Vorlet::Render::ArticleSite;
using Vorlet::Templating::Value;
using Vorlet::Templating::ValueMap;

struct Article
{
    QUuid id;
    QString title;
    QString content;
    QDateTime created;
    bool isPage = false;
    QString slug;
    std::optional<QString> heroImage;
    std::optional<QString> audioFilename;
    std::optional<int> audioDuration;
    ValueMap tags;
};

inline QList<Article> articles()
{
    const auto at = [](int month, int day) { return QDateTime(QDate(2026, month, day), QTime(9, 30), QTimeZone::utc()); };
    return {
        {QUuid(u"6f1c2a8e-3b4d-4e5f-8a9b-0c1d2e3f4a5b"_s), u"A Morning on the Ridge"_s,
         u"The path climbs through birch and *bracken* before it opens onto the ridge.\n"
         "Two lines, one break.\n\n"
         "## What I carried\n\n- A thermos\n- Field glasses\n- [x] Map\n\n"
         "> The hills are quiet until you stop walking.\n\n"
         "| Bird | Count |\n|------|------:|\n| Wren | 3 |\n| Kestrel | 1 |\n\n"
         "```\nlog --since dawn\n```\n"_s,
         at(3, 14), false, u"ridge"_s, u"hero.png"_s, std::nullopt, std::nullopt,
         ValueMap{{u"walking"_s, u"Walking"_s}, {u"birds"_s, u"Birds"_s}}},
        {QUuid(u"7a2b3c4d-5e6f-4a8b-9c0d-1e2f3a4b5c6d"_s), u"Episode 3: Small Machines"_s,
         u"This week: clocks, music boxes and the joy of gears.[^1]\n\n[^1]: Recorded in one take."_s,
         at(2, 27), false, QString(), std::nullopt, u"episode3.mp3"_s, 1845,
         ValueMap{{u"machines"_s, u"Small Machines"_s}}},
        {QUuid(u"8b3c4d5e-6f7a-4b9c-8d1e-2f3a4b5c6d7e"_s), u"Starlings at Dusk"_s,
         u"A short film of the murmuration:\n\nhttps://youtu.be/V4f_1_r80RY\n\nFilmed from the old pier."_s,
         at(1, 9), false, QString(), std::nullopt, std::nullopt, std::nullopt,
         ValueMap{{u"birds"_s, u"Birds"_s}}},
        {QUuid(u"9c4d5e6f-7a8b-4c0d-9e2f-3a4b5c6d7e8f"_s), u"About"_s,
         u"I write about walks, birds and things with gears. Say hello on GitHub."_s,
         at(1, 1), true, u"about"_s, std::nullopt, std::nullopt, std::nullopt, ValueMap()},
    };
}

inline ValueMap publicArticle(const Article &a)
{
    ValueMap fields{{u"articleType"_s, a.isPage ? 1 : 0},
                    {u"id"_s, a.id},
                    {u"link"_s, QString(u"/"_s + Vorlet::Model::JSONCoder::encodeUuid(a.id) + u"/"_s)},
                    {u"slug"_s, a.slug},
                    {u"externalLink"_s, QString()},
                    {u"title"_s, a.title},
                    {u"content"_s, a.content},
                    {u"created"_s, a.created},
                    {u"tags"_s, a.tags},
                    {u"cids"_s, ValueMap()}};
    if (a.heroImage) {
        fields.insert(u"heroImage"_s, *a.heroImage);
        fields.insert(u"heroImageWidth"_s, 240);
        fields.insert(u"heroImageHeight"_s, 160);
    }
    if (a.audioFilename) {
        fields.insert(u"hasAudio"_s, true);
        fields.insert(u"audioFilename"_s, *a.audioFilename);
        fields.insert(u"audioDuration"_s, *a.audioDuration);
    }
    return fields;
}

inline ValueMap siteFields(const Value::List &listed)
{
    return ValueMap{{u"id"_s, QUuid(u"1e2d3c4b-5a69-4788-9a0b-c1d2e3f4a5b6"_s)},
                    {u"name"_s, u"Field Notes"_s},
                    {u"about"_s, u"Notes on **walking**, birds and small machines."_s},
                    {u"ipns"_s, u"k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8"_s},
                    {u"created"_s, QDateTime(QDate(2026, 1, 1), QTime(8, 0), QTimeZone::utc())},
                    {u"updated"_s, QDateTime(QDate(2026, 3, 14), QTime(10, 0), QTimeZone::utc())},
                    {u"articles"_s, listed},
                    {u"plausibleEnabled"_s, false},
                    {u"juiceboxEnabled"_s, false},
                    {u"githubUsername"_s, u"fieldnotes"_s},
                    {u"mastodonUsername"_s, u"@notes@social.example"_s},
                    {u"podcastCategories"_s, ValueMap()},
                    {u"podcastLanguage"_s, u"en"_s},
                    {u"podcastExplicit"_s, false},
                    {u"tags"_s, ValueMap{{u"walking"_s, u"Walking"_s}, {u"birds"_s, u"Birds"_s},
                                         {u"machines"_s, u"Small Machines"_s}}}};
}

inline Value navigation()
{
    return Value::List{ValueMap{{u"id"_s, u"9C4D5E6F-7A8B-4C0D-9E2F-3A4B5C6D7E8F"_s},
                                {u"title"_s, u"About"_s},
                                {u"slug"_s, u"about"_s},
                                {u"weight"_s, 1}}};
}

inline std::shared_ptr<const ArticleSite> articleSite(Vorlet::Render::CustomCode customCode = {})
{
    auto site = std::make_shared<ArticleSite>();
    site->document = Vorlet::Render::SiteDocumentRecord::forArticlePage(siteFields({}));
    site->navigation = navigation();
    site->about = siteFields({}).value(u"about"_s).toString();
    site->ipns = siteFields({}).value(u"ipns"_s).toString();
    site->hasAvatar = true;
    site->hasPodcast = true;
    site->publicAvatarURL = u"https://notes.example/avatar.png"_s;
    site->templateSettings = {{u"accent_color"_s, u"#8a3ffc"_s}};
    site->customCode = std::move(customCode);
    return site;
}

inline ArticlePage articlePage(const Article &a, std::shared_ptr<const ArticleSite> site = articleSite())
{
    ArticlePage page;
    page.id = a.id;
    page.title = a.title;
    page.content = a.content;
    page.isPage = a.isPage;
    page.publicArticle = publicArticle(a);
    if (a.heroImage)
        page.heroImageURL = u"https://notes.example/"_s + (a.slug.isEmpty() ? Vorlet::Model::JSONCoder::encodeUuid(a.id) : a.slug)
                            + u"/"_s + *a.heroImage;
    page.site = std::move(site);
    return page;
}

// The keys the site render gives every index, tag, tags and archive page.
inline ValueMap commonContext(Vorlet::Render::CustomCode customCode = {})
{
    Value::List blog;
    for (const Article &a : articles()) {
        if (!a.isPage)
            blog.append(publicArticle(a));
    }
    return ValueMap{{u"vorlet"_s, Vorlet::Render::SiteDocumentRecord::make(siteFields(blog))},
                    {u"vorlet_ipns"_s, siteFields({}).value(u"ipns"_s)},
                    {u"my_vorlet"_s, Vorlet::Render::OwnSiteRecord::make(siteFields(blog), {{u"accent_color"_s, u"#8a3ffc"_s}},
                                                                         std::move(customCode))},
                    {u"site_navigation"_s, navigation()},
                    {u"has_avatar"_s, true},
                    {u"og_image_url"_s, u"https://notes.example/avatar.png"_s},
                    {QString::fromUtf16(Vorlet::Render::ContextKeys::hasPodcast), true},
                    {u"has_podcast_cover_art"_s, false}};
}

inline Value::List blogList()
{
    Value::List blog;
    for (const Article &a : articles()) {
        if (!a.isPage)
            blog.append(publicArticle(a));
    }
    return blog;
}

// Renders every page of the site into `folder` as the site render lays it out, with the
// template's assets and the fixture's images; gives the first failure's text, or nothing.
inline QString writeSite(const Vorlet::Render::Template &site, const QString &folder)
{
    QDir().mkpath(folder);
    const auto write = [&](const QString &name, const Vorlet::Result<QString> &html) -> QString {
        if (!html)
            return name + u": "_s + html.error().message + u" "_s + html.error().detail;
        QDir().mkpath(QFileInfo(folder + u'/' + name).path());
        QFile file(folder + u'/' + name);
        if (!file.open(QIODevice::WriteOnly))
            return name + u": cannot write"_s;
        file.write(html->toUtf8());
        return QString();
    };
    QStringList failures;
    for (const Article &a : articles()) {
        const QString dir = Vorlet::Model::JSONCoder::encodeUuid(a.id);
        failures << write(dir + u"/index.html"_s, site.renderArticle(articlePage(a), false));
        failures << write(dir + u"/simple.html"_s, site.renderArticle(articlePage(a), true));
        if (!a.slug.isEmpty())
            failures << write(a.slug + u"/index.html"_s, site.renderArticle(articlePage(a), false));
        if (a.heroImage)
            QFile::copy(QStringLiteral(VORLET_TEST_DATA) + u"/fixture-site/"_s + *a.heroImage, folder + u'/' + dir + u'/' + *a.heroImage);
    }
    const Value::List blog = blogList();
    ValueMap index = commonContext();
    index.insert(u"articles"_s, blog);
    failures << write(u"index.html"_s, site.renderIndex(index));
    // Two pages of two articles each.
    for (int page = 1; page <= 2; ++page) {
        ValueMap paged = commonContext();
        paged.insert(u"page"_s, page);
        paged.insert(u"pages"_s, 2);
        paged.insert(u"articles"_s, blog.mid((page - 1) * 2, 2));
        failures << write(u"page"_s + QString::number(page) + u".html"_s, site.renderIndex(paged));
    }
    ValueMap tagArticles;
    const ValueMap tags = siteFields({}).value(u"tags"_s).toMap();
    for (const auto &[key, name] : tags.entries()) {
        Value::List tagged;
        for (const Article &a : articles()) {
            if (a.tags.contains(key))
                tagged.append(publicArticle(a));
        }
        tagArticles.insert(key, tagged);
        ValueMap tagPage = commonContext();
        tagPage.insert(u"tag_key"_s, key);
        tagPage.insert(QString::fromUtf16(Vorlet::Render::ContextKeys::tagName), name);
        tagPage.insert(u"current_item_type"_s, u"tags"_s);
        tagPage.insert(u"articles"_s, tagged);
        tagPage.insert(u"page_title"_s, QString(u"Field Notes - "_s + name.toString()));
        failures << write(key + u".html"_s, site.renderIndex(tagPage));
    }
    ValueMap tagsPage = commonContext();
    tagsPage.insert(u"tags"_s, tags);
    tagsPage.insert(QString::fromUtf16(Vorlet::Render::ContextKeys::tagArticles), tagArticles);
    failures << write(u"tags.html"_s, site.renderTags(tagsPage));
    ValueMap archive;
    QStringList sections;
    for (const Article &a : articles()) {
        const QString label = a.created.toString(u"MMMM yyyy"_s);
        if (!sections.contains(label))
            sections << label;
        Value::List list = archive.value(label).toList();
        list.append(publicArticle(a));
        archive.insert(label, list);
    }
    ValueMap archivePage = commonContext();
    Value::List allArticles;
    for (const Article &a : articles())
        allArticles.append(publicArticle(a));
    archivePage.insert(u"articles"_s, allArticles);
    archivePage.insert(u"archive"_s, archive);
    Value::List sectionValues;
    for (const QString &s : sections)
        sectionValues.append(s);
    archivePage.insert(u"archive_sections"_s, sectionValues);
    failures << write(u"archive.html"_s, site.renderArchive(archivePage));

    QDir(folder + u"/assets"_s).removeRecursively();
    QDir().mkpath(folder + u"/assets"_s);
    QDirIterator assets(site.assetsPath(), QDir::Files, QDirIterator::Subdirectories);
    while (assets.hasNext()) {
        const QString from = assets.next();
        const QString to = folder + u"/assets/"_s + QDir(site.assetsPath()).relativeFilePath(from);
        QDir().mkpath(QFileInfo(to).path());
        QFile::copy(from, to);
    }
    QFile::copy(QStringLiteral(VORLET_TEST_DATA) + u"/fixture-site/avatar.png"_s, folder + u"/avatar.png"_s);
    failures.removeAll(QString());
    return failures.join(u'\n');
}

} // namespace Fixture
