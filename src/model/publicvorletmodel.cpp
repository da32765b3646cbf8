/*
 * Converts the public site document to JSON and back, with its articles nested inside and handled
 * by the article's own conversion functions. Reading works in two stages: first the site's own
 * keys go through one JsonReader, then the article entries are converted one by one. The first
 * stage must succeed before the second starts, since the loop relies on the array being there. An
 * error in either stage discards the whole site, so callers get a complete document or none.
 */
#include "publicvorletmodel.h"

#include "jsoncoder.h"
#include "tr.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

// Looks at whether the name is present, not at its text or at the article's hasAudio flag: an
// audioFilename of "" counts, while hasAudio set to true without a file name does not. A site with
// no articles gives false.
bool PublicVorletModel::hasAudio() const
{
    for (const PublicArticleModel &article : articles) {
        if (article.audioFilename)
            return true;
    }
    return false;
}

QJsonObject toJson(const PublicVorletModel &site)
{
    // Built in the order of the list. A site without articles still writes "articles" as an empty
    // array, because the reader refuses a document that lacks the key.
    QJsonArray articles;
    for (const PublicArticleModel &article : site.articles)
        articles.append(toJson(article));
    QJsonObject json{
        {u"id"_s, JSONCoder::encodeUuid(site.id)},
        {u"name"_s, site.name},
        {u"about"_s, site.about},
        {u"ipns"_s, site.ipns},
        {u"created"_s, JSONCoder::encodeDate(site.created)},
        {u"updated"_s, JSONCoder::encodeDate(site.updated)},
        {u"articles"_s, articles},
    };
    putBool(json, u"plausibleEnabled"_s, site.plausibleEnabled);
    putString(json, u"plausibleDomain"_s, site.plausibleDomain);
    putString(json, u"plausibleAPIServer"_s, site.plausibleAPIServer);
    putBool(json, u"juiceboxEnabled"_s, site.juiceboxEnabled);
    putInteger(json, u"juiceboxProjectID"_s, site.juiceboxProjectID);
    putInteger(json, u"juiceboxProjectIDGoerli"_s, site.juiceboxProjectIDGoerli);
    putString(json, u"twitterUsername"_s, site.twitterUsername);
    putString(json, u"githubUsername"_s, site.githubUsername);
    putString(json, u"telegramUsername"_s, site.telegramUsername);
    putString(json, u"mastodonUsername"_s, site.mastodonUsername);
    putString(json, u"discordLink"_s, site.discordLink);
    putStringListMap(json, u"podcastCategories"_s, site.podcastCategories);
    putString(json, u"podcastLanguage"_s, site.podcastLanguage);
    putBool(json, u"podcastExplicit"_s, site.podcastExplicit);
    putStringMap(json, u"tags"_s, site.tags);
    return json;
}

Result<PublicVorletModel> publicVorletFromJson(const QJsonObject &json)
{
    JsonReader reader(json, u"public site"_s);
    PublicVorletModel site;
    site.id = reader.requiredUuid(u"id"_s);
    site.name = reader.requiredString(u"name"_s);
    site.about = reader.requiredString(u"about"_s);
    site.ipns = reader.requiredString(u"ipns"_s);
    site.created = reader.requiredDate(u"created"_s);
    site.updated = reader.requiredDate(u"updated"_s);
    // The array is read with an optional getter, so its absence has to be made a failure here. The
    // failed() test comes first so that an earlier error is not followed by this one.
    if (!reader.failed() && reader.isAbsent(u"articles"_s))
        reader.fail(u"articles"_s, u"is missing"_s);
    const std::optional<QJsonArray> articles = reader.optionalArray(u"articles"_s);
    site.plausibleEnabled = reader.optionalBool(u"plausibleEnabled"_s);
    site.plausibleDomain = reader.optionalString(u"plausibleDomain"_s);
    site.plausibleAPIServer = reader.optionalString(u"plausibleAPIServer"_s);
    site.juiceboxEnabled = reader.optionalBool(u"juiceboxEnabled"_s);
    site.juiceboxProjectID = reader.optionalInteger(u"juiceboxProjectID"_s);
    site.juiceboxProjectIDGoerli = reader.optionalInteger(u"juiceboxProjectIDGoerli"_s);
    site.twitterUsername = reader.optionalString(u"twitterUsername"_s);
    site.githubUsername = reader.optionalString(u"githubUsername"_s);
    site.telegramUsername = reader.optionalString(u"telegramUsername"_s);
    site.mastodonUsername = reader.optionalString(u"mastodonUsername"_s);
    site.discordLink = reader.optionalString(u"discordLink"_s);
    site.podcastCategories = reader.optionalStringListMap(u"podcastCategories"_s);
    site.podcastLanguage = reader.optionalString(u"podcastLanguage"_s);
    site.podcastExplicit = reader.optionalBool(u"podcastExplicit"_s);
    site.tags = reader.optionalStringMap(u"tags"_s);
    // Has to stay ahead of the loop, which dereferences `articles` unchecked: a missing array was
    // turned into a failure above and ends here.
    if (reader.failed())
        return fail(reader.error());
    // Entries keep their order and none is skipped: with three entries of which the second is bad,
    // the first is already converted but the caller gets only the error.
    for (const QJsonValue &entry : *articles) {
        if (!entry.isObject())
            return fail(ErrorCode::Parse, Tr::tr("The public site record could not be read."),
                        u"public site: an article entry is not an object"_s);
        // The article has its own reader, so its failure is separate from the site's and must be
        // passed on here.
        Result<PublicArticleModel> article = publicArticleFromJson(entry.toObject());
        if (!article)
            return fail(article.error());
        site.articles.append(std::move(*article));
    }
    return site;
}

} // namespace Vorlet::Model
