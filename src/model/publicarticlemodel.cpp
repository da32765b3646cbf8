/*
 * Converts a published article to a JSON object and back, one key per field and with the same key
 * names in both directions. Writing has no failure path. Reading sends each key through a single
 * JsonReader, which remembers a failure while the remaining fields are still filled, and the
 * article is handed out only when that reader ends without one. A new field therefore needs a line
 * in both functions, or it is lost on a round trip.
 */
#include "publicarticlemodel.h"

#include "jsoncoder.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

QJsonObject toJson(const PublicArticleModel &article)
{
    // These five keys are written even when their values are empty, because
    // publicArticleFromJson() reads them as required.
    QJsonObject json{
        {u"id"_s, JSONCoder::encodeUuid(article.id)},
        {u"link"_s, article.link},
        {u"title"_s, article.title},
        {u"content"_s, article.content},
        {u"created"_s, JSONCoder::encodeDate(article.created)},
    };
    // An article without a type gets no key at all, and comes back without a type.
    if (article.articleType)
        json.insert(u"articleType"_s, rawValue(*article.articleType));
    putString(json, u"slug"_s, article.slug);
    putString(json, u"externalLink"_s, article.externalLink);
    putString(json, u"contentRendered"_s, article.contentRendered);
    // The flags and the file names are independent here: hasVideo set without a videoFilename
    // writes the flag alone, and neither is worked out from the other.
    putBool(json, u"hasVideo"_s, article.hasVideo);
    putString(json, u"videoFilename"_s, article.videoFilename);
    putBool(json, u"hasAudio"_s, article.hasAudio);
    putString(json, u"audioFilename"_s, article.audioFilename);
    putInteger(json, u"audioDuration"_s, article.audioDuration);
    putInteger(json, u"audioByteLength"_s, article.audioByteLength);
    putStringList(json, u"attachments"_s, article.attachments);
    putString(json, u"heroImage"_s, article.heroImage);
    putInteger(json, u"heroImageWidth"_s, article.heroImageWidth);
    putInteger(json, u"heroImageHeight"_s, article.heroImageHeight);
    putString(json, u"heroImageURL"_s, article.heroImageURL);
    putString(json, u"heroImageFilename"_s, article.heroImageFilename);
    putStringMap(json, u"cids"_s, article.cids);
    putStringMap(json, u"tags"_s, article.tags);
    putString(json, u"originalSiteName"_s, article.originalSiteName);
    putString(json, u"originalSiteDomain"_s, article.originalSiteDomain);
    putString(json, u"originalPostID"_s, article.originalPostID);
    putDate(json, u"originalPostDate"_s, article.originalPostDate);
    putDate(json, u"pinned"_s, article.pinned);
    return json;
}

Result<PublicArticleModel> publicArticleFromJson(const QJsonObject &json)
{
    JsonReader reader(json, u"public article"_s);
    PublicArticleModel article;
    // A new PublicArticleModel starts as Blog. Without this reset an entry lacking the key would
    // be read as a blog post, and written out again with a type it never had.
    article.articleType.reset();
    if (const std::optional<qint64> raw = reader.optionalInteger(u"articleType"_s)) {
        article.articleType = articleTypeFromRaw(*raw);
        // An absent key skips this block, so only a number that stands for no known type is a
        // failure.
        if (!article.articleType)
            reader.fail(u"articleType"_s, u"is not a kind of article"_s);
    }
    article.id = reader.requiredUuid(u"id"_s);
    article.link = reader.requiredString(u"link"_s);
    article.slug = reader.optionalString(u"slug"_s);
    article.externalLink = reader.optionalString(u"externalLink"_s);
    article.title = reader.requiredString(u"title"_s);
    article.content = reader.requiredString(u"content"_s);
    article.contentRendered = reader.optionalString(u"contentRendered"_s);
    article.created = reader.requiredDate(u"created"_s);
    article.hasVideo = reader.optionalBool(u"hasVideo"_s);
    article.videoFilename = reader.optionalString(u"videoFilename"_s);
    article.hasAudio = reader.optionalBool(u"hasAudio"_s);
    article.audioFilename = reader.optionalString(u"audioFilename"_s);
    article.audioDuration = reader.optionalInteger(u"audioDuration"_s);
    article.audioByteLength = reader.optionalInteger(u"audioByteLength"_s);
    article.attachments = reader.optionalStringList(u"attachments"_s);
    article.heroImage = reader.optionalString(u"heroImage"_s);
    article.heroImageWidth = reader.optionalInteger(u"heroImageWidth"_s);
    article.heroImageHeight = reader.optionalInteger(u"heroImageHeight"_s);
    article.heroImageURL = reader.optionalString(u"heroImageURL"_s);
    article.heroImageFilename = reader.optionalString(u"heroImageFilename"_s);
    article.cids = reader.optionalStringMap(u"cids"_s);
    article.tags = reader.optionalStringMap(u"tags"_s);
    article.originalSiteName = reader.optionalString(u"originalSiteName"_s);
    article.originalSiteDomain = reader.optionalString(u"originalSiteDomain"_s);
    article.originalPostID = reader.optionalString(u"originalPostID"_s);
    article.originalPostDate = reader.optionalDate(u"originalPostDate"_s);
    article.pinned = reader.optionalDate(u"pinned"_s);
    // Tested once, after the last key. Until here a field may hold whatever the reader gave for a
    // bad key, so nothing may use the article earlier.
    if (reader.failed())
        return fail(reader.error());
    return article;
}

} // namespace Vorlet::Model
