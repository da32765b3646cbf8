/*
 * Turns the record of a followed article into its JSON object and back again. Both directions
 * spell out the same keys and leave marks and media to a matching pair of helpers, so a key
 * renamed on one side alone would stop stored files from reading.
 */
#include "followingarticlerecord.h"

#include <model/articlefieldsjson.h>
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
    };
    putString(json, u"summary"_s, record.summary);
    putDate(json, u"read"_s, record.read);
    putArticleMarksAndMedia(json, a);
    return json;
}

Result<FollowingArticleRecord> followingArticleRecordFromJson(const QJsonObject &json)
{
    // The reader remembers a failure while the reads below carry on, and it is asked once at the
    // end. Until failed() has been checked the record may be half filled, so it must not be
    // returned or used earlier.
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
    readArticleMarksAndMedia(reader, a);
    if (reader.failed())
        return fail(reader.error());
    return record;
}

} // namespace Vorlet::Following
