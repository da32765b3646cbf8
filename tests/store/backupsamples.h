/*
 * Builds in-memory records for backup tests to write out, read back and compare. Each builder
 * returns a fresh value and shares no state, so a test may alter its copy freely. The caller
 * passes in the identifiers, and the other values are fixed, so two calls with the same arguments
 * give equal records. One article is filled in and the other is sparse, so that present and absent
 * values are both covered.
 */
#pragma once

// A site and articles with every field of the backup record given a value, so a round trip
// that drops or changes any field shows.

#include <model/jsoncoder.h>
#include <model/myarticlerecord.h>
#include <model/myvorletrecord.h>

namespace BackupSamples {

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

inline QDateTime date(double referenceSeconds)
{
    // The fractions used here (.5, .25, .75, .125) are exact in a double and come to whole
    // milliseconds, such as .125 to 125 ms, the finest step QDateTime holds. A fraction like .0001
    // would be lost before any backup was made.
    return JSONCoder::dateFromReferenceSeconds(referenceSeconds);
}

inline MyVorletRecord fullSite(const QUuid &id, const QString &ipns)
{
    // The three dates differ, so a reader that swaps two of them is caught.
    MyVorletRecord s = newMyVorletRecord(id, u"Field Notes"_s, u"Walks and weather"_s, ipns, date(725760000.5),
                                         date(725846400.25), date(725850000.75), u"plain"_s);
    s.domain = u"notes.example.org"_s;
    s.authorName = u"Ada"_s;
    s.lastPublishedCID = u"bafyoldcid"_s;
    // Not archived, yet with an archive date: the two must be carried separately, not one worked
    // out from the other.
    s.archived = false;
    s.archivedAt = date(725700000.125);
    s.plausibleEnabled = true;
    s.plausibleDomain = u"notes.example.org"_s;
    // Each service's secret has its own text, so one restored into another's field shows.
    s.plausibleAPIKey = u"plausible-secret"_s;
    s.plausibleAPIServer = u"stats.example.org"_s;
    s.twitterUsername = u"ada_t"_s;
    s.githubUsername = u"ada_g"_s;
    s.telegramUsername = u"ada_tg"_s;
    s.mastodonUsername = u"@ada@example.social"_s;
    s.discordLink = u"https://discord.example/ada"_s;
    s.nodewardEnabled = true;
    s.nodewardDomain = u"notes.example"_s;
    s.nodewardAPIKey = u"nodeward-secret"_s;
    s.stasheryEnabled = true;
    s.stasheryAPIEndpoint = u"https://stash.example/api"_s;
    s.stasheryPinCID = u"bafystash"_s;
    s.filebaseEnabled = true;
    s.filebasePinName = u"notes"_s;
    s.filebaseAPIToken = u"filebase-secret"_s;
    s.filebaseRequestID = u"req-1"_s;
    s.filebasePinCID = u"bafyfilebase"_s;
    s.customCodeHeadEnabled = true;
    s.customCodeHead = u"<meta name=\"x\">"_s;
    s.customCodeBodyStartEnabled = true;
    s.customCodeBodyStart = u"<div>start</div>"_s;
    s.customCodeBodyEndEnabled = true;
    s.customCodeBodyEnd = u"<div>end</div>"_s;
    // The list is deliberately out of alphabetical order, so sorting it on the way shows.
    s.podcastCategories = StringListMap{{u"Arts"_s, {u"Design"_s, u"Books"_s}}};
    s.podcastLanguage = u"de"_s;
    s.podcastExplicit = true;
    s.juiceboxEnabled = true;
    // 42 and 7 differ so that mixing up the two project numbers shows.
    s.juiceboxProjectID = 42;
    s.juiceboxProjectIDGoerli = 7;
    s.tags = StringMap{{u"travel"_s, u"Travel"_s}};
    s.aggregation = QStringList{u"k51other"_s};
    s.reuseOriginalID = true;
    s.saveRoundAvatar = true;
    s.doNotIndex = true;
    s.prewarmNewPost = false;
    return s;
}

// An aggregated, starred and pinned article with a hero image and attachments.
inline MyArticleRecord fullArticle(const QUuid &id, const QString &slug)
{
    MyArticleRecord r;
    r.article.id = id;
    r.article.title = u"Rain in May"_s;
    r.article.content = u"# Rain\n\n![](photo.jpg)"_s;
    r.article.created = date(725900000.125);
    r.article.starred = date(725900100.5);
    r.article.starType = ArticleStarType::Heart;
    r.article.videoFilename = u"clip.mp4"_s;
    r.article.audioFilename = u"talk.mp3"_s;
    // Holds the names used by the content, the hero image, the video and the audio; rename them
    // together.
    r.article.attachments = QStringList{u"photo.jpg"_s, u"clip.mp4"_s, u"talk.mp3"_s};
    r.own.articleType = ArticleType::Page;
    // Follows from the id, so articles with different ids get different links.
    r.own.link = u'/' + JSONCoder::encodeUuid(id) + u'/';
    r.own.slug = slug;
    r.own.heroImage = u"photo.jpg"_s;
    r.own.heroImageWidth = 640;
    r.own.heroImageHeight = 480;
    r.own.externalLink = u"https://example.org/rain"_s;
    r.own.contentRendered = u"<h1>Rain</h1>"_s;
    r.own.summary = u"It rained."_s;
    r.own.cids = StringMap{{u"photo.jpg"_s, u"QmPhoto"_s}};
    r.own.tags = StringMap{{u"travel"_s, u"Travel"_s}};
    r.own.isIncludedInNavigation = true;
    r.own.navigationWeight = 3;
    r.own.originalSiteName = u"Other Site"_s;
    r.own.originalSiteDomain = u"other.example"_s;
    r.own.originalPostID = u"post-9"_s;
    r.own.originalPostDate = date(725000000.5);
    r.own.pinned = date(725900200.25);
    return r;
}

// Only the required fields.
inline MyArticleRecord bareArticle(const QUuid &id)
{
    MyArticleRecord r;
    r.article.id = id;
    r.article.title = u"Bare"_s;
    r.article.content = u"text"_s;
    r.article.created = date(725910000.0);
    r.own = MyArticleFields{};
    // After a reset the field holds no value at all, which is not the same as zero, false or an
    // empty map.
    r.own.articleType.reset();
    // Fixed, unlike the full article's link: two bare articles share it whatever their ids.
    r.own.link = u"/bare/"_s;
    r.own.isIncludedInNavigation.reset();
    r.own.navigationWeight.reset();
    r.own.cids.reset();
    return r;
}

} // namespace BackupSamples
