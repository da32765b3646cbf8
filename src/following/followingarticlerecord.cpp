#include "followingarticlerecord.h"

#include <model/jsoncoder.h>
#include <model/jsonreader.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Following {

using namespace Model;

QJsonObject toJson(const FollowingArticleRecord &record)
{
    const ArticleFields &a = record.article;
    QJsonObject json{
        {u"id"_s, JSONCoder::encodeUuid(a.id)},
        {u"link"_s, record.link},
        {u"title"_s, a.title},
        {u"content"_s, a.content},
        {u"created"_s, JSONCoder::encodeDate(a.created)},
        {u"starType"_s, rawValue(a.starType)},
    };
    putString(json, u"summary"_s, record.summary);
    putDate(json, u"read"_s, record.read);
    putDate(json, u"starred"_s, a.starred);
    putString(json, u"videoFilename"_s, a.videoFilename);
    putString(json, u"audioFilename"_s, a.audioFilename);
    putStringList(json, u"attachments"_s, a.attachments);
    return json;
}

Result<FollowingArticleRecord> followingArticleRecordFromJson(const QJsonObject &json)
{
    JsonReader reader(json, u"followed article"_s);
    FollowingArticleRecord record;
    ArticleFields &a = record.article;
    a.id = reader.requiredUuid(u"id"_s);
    record.link = reader.requiredString(u"link"_s);
    a.title = reader.requiredString(u"title"_s);
    a.content = reader.requiredString(u"content"_s);
    record.summary = reader.optionalString(u"summary"_s);
    a.created = reader.requiredDate(u"created"_s);
    record.read = reader.optionalDate(u"read"_s);
    a.starred = reader.optionalDate(u"starred"_s);
    if (const std::optional<qint64> raw = reader.optionalInteger(u"starType"_s)) {
        const std::optional<ArticleStarType> starType = articleStarTypeFromRaw(*raw);
        if (!starType)
            reader.fail(u"starType"_s, u"is not a kind of star"_s);
        a.starType = starType.value_or(ArticleStarType::Star);
    }
    a.videoFilename = reader.optionalString(u"videoFilename"_s);
    a.audioFilename = reader.optionalString(u"audioFilename"_s);
    a.attachments = reader.optionalStringList(u"attachments"_s);
    if (reader.failed())
        return fail(reader.error());
    return record;
}

} // namespace Vorlet::Following
