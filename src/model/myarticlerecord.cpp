/*
 * Converts an own article between its in-memory record and its JSON form, and loads and saves that
 * form as a file. One reading routine serves both a QJsonObject and a parsed file, so the two
 * accept the same keys by the same rules. Reading has two stages: the main keys, where a failure
 * refuses the whole record, then the extra keys, where a bad value costs no more than itself. A
 * new field needs a line in toJson() and one in readMyArticleRecord(), or it is lost on the next
 * save and load.
 */
#include "myarticlerecord.h"

#include "articlefieldsjson.h"
#include "jsoncoder.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

QJsonObject toJson(const MyArticleRecord &record)
{
    const ArticleFields &a = record.article;
    const MyArticleFields &m = record.own;
    // These six keys are present in every record.
    QJsonObject json{
        {u"id"_s, JSONCoder::encodeUuid(a.id)},
        {u"link"_s, m.link},
        {u"title"_s, a.title},
        {u"content"_s, a.content},
        {u"created"_s, JSONCoder::encodeDate(a.created)},
        {u"summary"_s, m.summary ? QJsonValue(*m.summary) : QJsonValue(QJsonValue::Null)},
    };
    if (m.articleType)
        json.insert(u"articleType"_s, rawValue(*m.articleType));
    putString(json, u"slug"_s, m.slug);
    putString(json, u"heroImage"_s, m.heroImage);
    putInteger(json, u"heroImageWidth"_s, m.heroImageWidth);
    putInteger(json, u"heroImageHeight"_s, m.heroImageHeight);
    putString(json, u"externalLink"_s, m.externalLink);
    putString(json, u"contentRendered"_s, m.contentRendered);
    putArticleMarksAndMedia(json, a);
    putStringMap(json, u"cids"_s, m.cids);
    putStringMap(json, u"tags"_s, m.tags);
    putBool(json, u"isIncludedInNavigation"_s, m.isIncludedInNavigation);
    putInteger(json, u"navigationWeight"_s, m.navigationWeight);
    putString(json, u"originalSiteName"_s, m.originalSiteName);
    putString(json, u"originalSiteDomain"_s, m.originalSiteDomain);
    putString(json, u"originalPostID"_s, m.originalPostID);
    putDate(json, u"originalPostDate"_s, m.originalPostDate);
    putDate(json, u"pinned"_s, m.pinned);
    return json;
}

static Result<MyArticleRecord> readMyArticleRecord(JsonReader &reader)
{
    using Mode = JsonReader::Mode;
    MyArticleRecord record;
    ArticleFields &a = record.article;
    MyArticleFields &m = record.own;
    a.id = reader.requiredUuid(u"id"_s);
    // A record without the key is a blog article. A number that stands for no known kind is an
    // error and is not turned into the default.
    m.articleType = ArticleType::Blog;
    if (const std::optional<qint64> raw = reader.optionalInteger(u"articleType"_s)) {
        m.articleType = articleTypeFromRaw(*raw);
        if (!m.articleType)
            reader.fail(u"articleType"_s, u"is not a kind of article"_s);
    }
    m.link = reader.requiredString(u"link"_s);
    m.slug = reader.optionalString(u"slug"_s);
    m.heroImage = reader.optionalString(u"heroImage"_s);
    m.heroImageWidth = reader.optionalInteger(u"heroImageWidth"_s);
    m.heroImageHeight = reader.optionalInteger(u"heroImageHeight"_s);
    m.externalLink = reader.optionalString(u"externalLink"_s);
    a.title = reader.requiredString(u"title"_s);
    a.content = reader.requiredString(u"content"_s);
    m.contentRendered = reader.optionalString(u"contentRendered"_s);
    m.summary = reader.optionalString(u"summary"_s);
    // A missing key becomes false, so this field has a value after reading.
    m.isIncludedInNavigation = reader.optionalBool(u"isIncludedInNavigation"_s).value_or(false);
    // The reader's answer replaces the default of 1 that MyArticleFields starts with.
    m.navigationWeight = reader.optionalInteger(u"navigationWeight"_s);
    a.created = reader.requiredDate(u"created"_s);
    readArticleMarksAndMedia(reader, a);
    // The reads above do not stop at a failure; the reader remembers it and it is tested here
    // once. The test must stay ahead of the return of `record`, which may by then be filled in
    // part.
    if (reader.failed())
        return fail(reader.error());
    // Forgiving keys: a value of the wrong type is dropped.
    m.cids = reader.isAbsent(u"cids"_s) ? StringMap() : reader.optionalStringMap(u"cids"_s, Mode::Forgiving);
    m.tags = reader.isAbsent(u"tags"_s) ? StringMap() : reader.optionalStringMap(u"tags"_s, Mode::Forgiving);
    m.originalSiteName = reader.optionalString(u"originalSiteName"_s, Mode::Forgiving);
    m.originalSiteDomain = reader.optionalString(u"originalSiteDomain"_s, Mode::Forgiving);
    m.originalPostID = reader.optionalString(u"originalPostID"_s, Mode::Forgiving);
    m.originalPostDate = reader.optionalDate(u"originalPostDate"_s, Mode::Forgiving);
    m.pinned = reader.optionalDate(u"pinned"_s, Mode::Forgiving);
    return record;
}

Result<MyArticleRecord> myArticleRecordFromJson(const QJsonObject &json)
{
    JsonReader reader(json, u"article"_s);
    return readMyArticleRecord(reader);
}

Result<MyArticleRecord> loadMyArticleRecord(const QString &path)
{
    const Result<JsonRecord> json = JsonRecord::readFile(path);
    if (!json)
        return fail(json.error());
    JsonReader reader(*json, u"article"_s);
    Result<MyArticleRecord> record = readMyArticleRecord(reader);
    // The reader knows the key but not the file, so the path is put in front of the detail here.
    // An error from readFile() is passed on as it came.
    if (!record)
        record.error().detail = path + u": "_s + record.error().detail;
    return record;
}

Result<> saveMyArticleRecord(const MyArticleRecord &record, const QString &path)
{
    return JSONCoder::writeObjectFile(path, toJson(record));
}

} // namespace Vorlet::Model
