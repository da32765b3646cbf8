/*
 * Converts sites and articles into the maps and records that page templates read. The put()
 * helpers and small converters fill the maps; articleFields() supplies the entries that
 * siteDocumentFields() lists under "articles", and siteDocument(), ownSite() and navigation() turn
 * the results into template values. For article pages, articleSite() collects the site's share and
 * articlePage() joins it to the article's own part, so one collected share can serve many pages.
 */
#include "pagedata.h"

#include "ownsiterecord.h"
#include "publicnames.h"
#include "sitedocumentrecord.h"

#include <model/helpers.h>
#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/navigationitem.h>
#include <model/publicarticlemodel.h>
#include <model/publicvorletmodel.h>

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace Vorlet::Render::PageData {

using Templating::Value;
using Templating::ValueMap;

namespace {

Value stringMap(const Model::StringMap &map)
{
    ValueMap values;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        values.insert(it.key(), it.value());
    return values;
}

Value stringListMap(const Model::StringListMap &map)
{
    ValueMap values;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        Value::List list;
        for (const QString &item : it.value())
            list.append(item);
        values.insert(it.key(), list);
    }
    return values;
}

Value stringList(const QStringList &list)
{
    Value::List values;
    for (const QString &item : list)
        values.append(item);
    return values;
}

// Inserts an optional field only when it has a value.
template<typename T, typename Convert>
void put(ValueMap &map, const QString &key, const std::optional<T> &value, Convert convert)
{
    if (value)
        map.insert(key, convert(*value));
}

// For types that Value can be built from directly; enums, maps and lists go through the overload
// above, which takes a converter.
template<typename T>
void put(ValueMap &map, const QString &key, const std::optional<T> &value)
{
    if (value)
        map.insert(key, Value(*value));
}

// The fields the public site document and the site's own record share, under the same names.
template<typename Site>
void putSiteFields(ValueMap &fields, const Site &s)
{
    // Instantiated for both PublicVorletModel and MyVorletRecord, so a member read here must exist
    // in each; a field that only the stored record has belongs in ownSite().
    fields.insert(u"id"_s, s.id);
    fields.insert(u"name"_s, s.name);
    fields.insert(u"about"_s, s.about);
    fields.insert(u"ipns"_s, s.ipns);
    fields.insert(u"created"_s, s.created);
    fields.insert(u"updated"_s, s.updated);
    put(fields, u"plausibleEnabled"_s, s.plausibleEnabled);
    put(fields, u"plausibleDomain"_s, s.plausibleDomain);
    put(fields, u"plausibleAPIServer"_s, s.plausibleAPIServer);
    put(fields, u"juiceboxEnabled"_s, s.juiceboxEnabled);
    put(fields, u"juiceboxProjectID"_s, s.juiceboxProjectID);
    put(fields, u"juiceboxProjectIDGoerli"_s, s.juiceboxProjectIDGoerli);
    put(fields, u"twitterUsername"_s, s.twitterUsername);
    put(fields, u"githubUsername"_s, s.githubUsername);
    put(fields, u"telegramUsername"_s, s.telegramUsername);
    put(fields, u"mastodonUsername"_s, s.mastodonUsername);
    put(fields, u"discordLink"_s, s.discordLink);
    put(fields, u"podcastCategories"_s, s.podcastCategories, stringListMap);
    put(fields, u"podcastLanguage"_s, s.podcastLanguage);
    put(fields, u"podcastExplicit"_s, s.podcastExplicit);
    put(fields, u"tags"_s, s.tags, stringMap);
}

} // namespace

ValueMap articleFields(const Model::PublicArticleModel &a)
{
    ValueMap fields;
    put(fields, u"articleType"_s, a.articleType, [](Model::ArticleType t) { return Value(Model::rawValue(t)); });
    // The identifier goes in unconverted; the address and the path below need its text form from
    // encodeUuid().
    fields.insert(u"id"_s, a.id);
    fields.insert(u"link"_s, a.link);
    put(fields, u"slug"_s, a.slug);
    // Where pages and feeds link to the article: its slug folder or its own, as an address.
    fields.insert(u"pageFolder"_s, PublicNames::articleFolderAddress(a.slug, Model::JSONCoder::encodeUuid(a.id)));
    put(fields, u"externalLink"_s, a.externalLink);
    fields.insert(u"title"_s, a.title);
    fields.insert(u"content"_s, a.content);
    put(fields, u"contentRendered"_s, a.contentRendered);
    fields.insert(u"created"_s, a.created);
    put(fields, u"hasVideo"_s, a.hasVideo);
    put(fields, u"videoFilename"_s, a.videoFilename);
    put(fields, u"hasAudio"_s, a.hasAudio);
    put(fields, u"audioFilename"_s, a.audioFilename);
    // The names as they stand in an address (src, enclosure url), next to the plain ones.
    if (a.audioFilename)
        fields.insert(u"encodedAudioFilename"_s, Model::urlPathSegment(*a.audioFilename));
    // Only the presence of the name decides, not hasVideo, so the plain and the encoded name
    // appear together.
    if (a.videoFilename)
        fields.insert(u"encodedVideoFilename"_s, Model::urlPathSegment(*a.videoFilename));
    put(fields, u"audioDuration"_s, a.audioDuration);
    put(fields, u"audioByteLength"_s, a.audioByteLength);
    put(fields, u"attachments"_s, a.attachments, stringList);
    put(fields, u"heroImage"_s, a.heroImage);
    put(fields, u"heroImageWidth"_s, a.heroImageWidth);
    put(fields, u"heroImageHeight"_s, a.heroImageHeight);
    put(fields, u"heroImageURL"_s, a.heroImageURL);
    // A name alone is not enough for heroImagePath below: heroImage must be set too, and the name
    // must not be empty. With the name "my cat.png" the path ends in "/my%20cat.png"; the slash is
    // added outside the encoding so that it stays a separator.
    put(fields, u"heroImageFilename"_s, a.heroImageFilename);
    // The picture as a path from the site's folder, so pages show it offline and through any
    // gateway: "<article id>/<file name>", the name percent-encoded.
    if (a.heroImage && a.heroImageFilename && !a.heroImageFilename->isEmpty())
        fields.insert(u"heroImagePath"_s, QString(Model::JSONCoder::encodeUuid(a.id) + u'/'
                                                  + Model::urlPathSegment(*a.heroImageFilename)));
    put(fields, u"cids"_s, a.cids, stringMap);
    put(fields, u"tags"_s, a.tags, stringMap);
    put(fields, u"originalSiteName"_s, a.originalSiteName);
    put(fields, u"originalSiteDomain"_s, a.originalSiteDomain);
    put(fields, u"originalPostID"_s, a.originalPostID);
    put(fields, u"originalPostDate"_s, a.originalPostDate);
    put(fields, u"pinned"_s, a.pinned);
    return fields;
}

ValueMap siteDocumentFields(const Model::PublicVorletModel &s)
{
    Value::List articles;
    articles.reserve(s.articles.size());
    for (const Model::PublicArticleModel &article : s.articles)
        articles.append(articleFields(article));
    return siteDocumentFields(s, std::move(articles));
}

// s.articles is not read here, so the caller's list decides what templates see, even when it is
// empty.
ValueMap siteDocumentFields(const Model::PublicVorletModel &s, Value::List articles)
{
    ValueMap fields;
    putSiteFields(fields, s);
    fields.insert(u"articles"_s, std::move(articles));
    return fields;
}

// Items keep the order they arrive in; the weight is passed along without sorting by it. An item
// whose slug makes no folder name gets its identifier as "pageFolder", while "slug" still shows
// the stored text.
Value navigation(const QList<Model::NavigationItem> &items)
{
    Value::List list;
    for (const Model::NavigationItem &item : items) {
        ValueMap fields{{u"id"_s, item.id}, {u"title"_s, item.title}, {u"slug"_s, item.slug},
                        {u"pageFolder"_s, PublicNames::articleFolderAddress(item.slug, item.id)}};
        put(fields, u"externalLink"_s, item.externalLink);
        fields.insert(u"weight"_s, item.weight);
        list.append(fields);
    }
    return list;
}

Value siteDocument(const Model::PublicVorletModel &site)
{
    return SiteDocumentRecord::make(siteDocumentFields(site));
}

Value siteDocument(const Model::PublicVorletModel &site, Value::List articles)
{
    return SiteDocumentRecord::make(siteDocumentFields(site, std::move(articles)));
}

// Passed by position: each flag is followed by its text, in the order head, body start, body end,
// and this must match CustomCode.
static CustomCode customCode(const Model::MyVorletRecord &r)
{
    return CustomCode{r.customCodeHeadEnabled, r.customCodeHead, r.customCodeBodyStartEnabled,
                      r.customCodeBodyStart, r.customCodeBodyEndEnabled, r.customCodeBodyEnd};
}

Value ownSite(const Model::MyVorletModel &site)
{
    const Model::MyVorletRecord &r = site.record();
    // The service credentials stay out: pages are published.
    ValueMap fields;
    putSiteFields(fields, r);
    put(fields, u"domain"_s, r.domain);
    put(fields, u"authorName"_s, r.authorName);
    fields.insert(u"templateName"_s, r.templateName);
    put(fields, u"lastPublished"_s, r.lastPublished);
    put(fields, u"lastPublishedCID"_s, r.lastPublishedCID);
    put(fields, u"doNotIndex"_s, r.doNotIndex);
    // Settings and custom code travel beside the fields, not among them; code that needs them
    // reaches them through OwnSiteRecord::from().
    return OwnSiteRecord::make(std::move(fields), site.templateSettings(), customCode(r));
}

// Filled through a mutable pointer but returned as a pointer to const, so the pages sharing it
// cannot change it through theirs.
std::shared_ptr<const ArticleSite> articleSite(const Model::MyVorletModel &site)
{
    auto data = std::make_shared<ArticleSite>();
    // An article page's site document lists no articles, so none are made for it.
    data->document = SiteDocumentRecord::forArticlePage(siteDocumentFields(site.publicVorletFields()));
    data->navigation = navigation(site.siteNavigation());
    data->about = site.record().about;
    data->aboutHtml = descriptionHtml(data->about);
    data->ipns = site.record().ipns;
    // Asks the disk once, now: an avatar file written after this call goes unnoticed by pages that
    // use the result.
    data->hasAvatar = QFileInfo::exists(site.publicAvatarPath());
    // The list may be absent; hasPodcast then keeps its initial value. One article with an audio
    // file name settles the question, so the loop stops there.
    if (const auto &articles = site.articles()) {
        for (const Model::MyArticleModel *other : *articles) {
            if (other->audioFilename()) {
                data->hasPodcast = true;
                break;
            }
        }
    }
    data->publicAvatarURL = site.publicAvatarURL();
    data->templateSettings = site.templateSettings();
    data->customCode = customCode(site.record());
    return data;
}

// The article's own part of its page.
static ArticlePage articleOnly(const Model::MyArticleModel &article)
{
    // The article's data comes in two halves: identifier, title and content from article();
    // summary, type and original site from fields().
    const Model::ArticleFields &base = article.article();
    const Model::MyArticleFields &own = article.fields();
    ArticlePage page;
    page.id = base.id;
    page.title = base.title;
    page.summary = own.summary;
    page.content = base.content;
    page.isPage = own.articleType == Model::ArticleType::Page;
    // Presence alone counts: an original site name that is set but empty still selects Others.
    page.contentSource = own.originalSiteName ? MarkdownSource::Others : MarkdownSource::Own;
    return page;
}

// For an article with a site, each call runs articleSite() afresh, which costs a pass over the
// site's articles until one with audio turns up.
ArticlePage articlePage(const Model::MyArticleModel &article)
{
    const Model::MyVorletModel *site = article.vorlet();
    return site ? articlePage(article, articleSite(*site)) : articleOnly(article);
}

ArticlePage articlePage(const Model::MyArticleModel &article, std::shared_ptr<const ArticleSite> site)
{
    ArticlePage page = articleOnly(article);
    page.publicArticle = articleFields(article.publicArticle());
    // FullyEncoded keeps spaces and non-ASCII characters percent-encoded, so the string can stand
    // in an address; without a hero image the member keeps its default.
    if (const std::optional<QUrl> hero = article.heroImageURL())
        page.heroImageURL = hero->toString(QUrl::FullyEncoded);
    // Shared, not copied: pages given the same site part all hold one ArticleSite.
    page.site = std::move(site);
    return page;
}

} // namespace Vorlet::Render::PageData
