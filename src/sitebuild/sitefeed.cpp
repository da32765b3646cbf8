/*
 * Turns a site snapshot into feed text and hands it to PageFile. renderFeeds() first has the image
 * addresses prepared, then calls renderRSS() for each feed; that one loads the template, fills it
 * from context() and writes the text. Both feeds share the template and differ in the `podcast`
 * flag, which picks the articles and the file name. The prepared addresses live in the shared
 * ImageSourceMemo.
 */
#include "sitefeed.h"

#include "pagefile.h"
#include "sitesnapshot.h"

#include <render/debugline.h>
#include <render/imagesourcememo.h>
#include <render/media/attachmentmimetype.h>
#include <render/pagedata.h>
#include <render/sitedocumentrecord.h>
#include <render/templatefilterextension.h>
#include <templating/environment.h>

#include <QFile>
#include <QFileInfo>

namespace Vorlet::Render::SiteFeed {

using namespace Qt::StringLiterals;
using Templating::Value;
using Templating::ValueMap;

std::optional<QString> loadRSSTemplate()
{
    QFile file(u":/sitebuild/RSS.xml"_s);
    if (!file.open(QIODevice::ReadOnly)) {
        debugLine(u"Error reading RSS template: "_s + file.errorString());
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
}

// Where the site is read: its own domain, else the public gateway.
static QString domainPrefixOf(const SiteSnapshot &site)
{
    return site.publicDomainHost ? u"https://"_s + *site.publicDomainHost : site.publicGateway;
}

// With a domain host, gateway and ipns are not used. Without one, gateway G and ipns k51 give
// G/ipns/k51, while domainPrefixOf() stops at G.
QString rootPrefix(const std::optional<QString> &publicDomainHost, const QString &publicGateway, const QString &ipns)
{
    if (publicDomainHost)
        return u"https://"_s + *publicDomainHost;
    return publicGateway + u"/ipns/"_s + ipns;
}

static QString rootPrefixOf(const SiteSnapshot &site)
{
    return rootPrefix(site.publicDomainHost, site.publicGateway, site.record.ipns);
}

ValueMap context(const SiteSnapshot &site, bool podcast, const ArticleFieldValues &fields)
{
    const QString domainPrefix = domainPrefixOf(site);
    const QString rootPrefix = rootPrefixOf(site);
    const std::optional<QString> &domain = site.record.domain;
    ValueMap keys;
    // Each enclosure names its file's own type ("audio/mp4" for .m4a, ...).
    Value::List withTypes;
    for (const SiteArticle &entry : site.articles) {
        const Model::PublicArticleModel &record = entry.record;
        if (podcast && !record.audioFilename)
            continue;
        // A value found in `fields` is used as it is; an article missing there has its fields made
        // from the record, so an empty `fields` works too.
        const auto made = fields.constFind(record.id);
        const Value article = made != fields.cend() ? *made : Value(PageData::articleFields(record));
        if (!record.audioFilename || record.audioFilename->isEmpty()) {
            withTypes.append(article); // shared, not copied
            continue;
        }
        ValueMap typed = article.toMap();
        typed.insert(u"audioMimeType"_s, mimeTypeForFileName(*record.audioFilename));
        withTypes.append(std::move(typed));
    }
    ValueMap document = PageData::siteDocumentFields(site.document({}), std::move(withTypes));
    keys.insert(u"vorlet"_s, SiteDocumentRecord::make(std::move(document)));
    // True for a record domain such as example.org, false for an empty one or one with a colon,
    // such as localhost:8080. It reads the record's own field, whereas the `domain` key comes from
    // publicDomainHost and is empty without one.
    keys.insert(u"has_domain"_s, domain && !domain->isEmpty() && !domain->contains(u':'));
    keys.insert(u"domain"_s, site.publicDomainHost.value_or(QString()));
    keys.insert(u"domain_prefix"_s, domainPrefix);
    keys.insert(QString::fromUtf16(rootPrefixKey), rootPrefix);
    keys.insert(u"ipfs_gateway"_s, site.publicGateway);
    keys.insert(u"podcast"_s, podcast);
    // Looked up on the disk as the context is made, so a cover put there later shows in the next
    // render.
    keys.insert(u"has_podcast_cover_art"_s, QFileInfo::exists(site.filePath(u"podcastCoverArt.png"_s)));
    return keys;
}

Result<> renderRSS(const SiteSnapshot &site, bool podcast, const ArticleFieldValues &fields, PageStage *stage)
{
    const std::optional<QString> source = loadRSSTemplate();
    if (!source)
        return fail(ErrorCode::NotFound, u"The feed template is missing."_s);
    // No loader: the feed template includes nothing.
    const Templating::Environment environment(templateFilterExtension());
    const QString name = podcast ? u"podcast.xml"_s : u"rss.xml"_s;
    const ValueMap keys = context(site, podcast, fields);
    const Templating::TemplateResult<QString> text = environment.renderString(*source, keys, name);
    if (!text) {
        debugLine(u"Error rendering RSS: "_s + text.error().toString());
        return fail(ErrorCode::Invalid, u"The feed could not be rendered."_s, text.error().toString());
    }
    // Reached only with a complete text: a failure to load or render returns earlier, before the
    // old feed could be touched.
    if (Result<> written = PageFile::write(site.filePath(name), text->toUtf8(), stage); !written) {
        debugLine(u"Error rendering RSS: "_s + written.error().message + u' ' + written.error().detail);
        return written;
    }
    return {};
}

void renderFeeds(const SiteSnapshot &site, bool withPodcast, const ArticleFieldValues &fields, PageStage *stage)
{
    QList<ImageSourceMemo::Input> items;
    // The same prefix goes into the context as root_prefix; the prepared addresses must be built
    // on it to fit the feeds.
    const QString rootPrefix = rootPrefixOf(site);
    for (const SiteArticle &article : site.articles) {
        if (article.record.contentRendered && !article.record.contentRendered->isEmpty())
            items.append({*article.record.contentRendered, rootPrefix, article.record.id});
    }
    ImageSourceMemo::shared().prepare(items);
    (void)renderRSS(site, false, fields, stage);
    // A failed first feed does not keep the podcast from being rendered: both results are dropped,
    // and renderRSS() has printed the problem.
    if (withPodcast)
        (void)renderRSS(site, true, fields, stage);
}

} // namespace Vorlet::Render::SiteFeed
