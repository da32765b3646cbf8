/*
 * Moves the star and media fields shared by article records between JSON and ArticleFields, with
 * one function for each direction.
 */
#include "articlefieldsjson.h"

#include "jsoncoder.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

void readArticleMarksAndMedia(JsonReader &reader, ArticleFields &fields)
{
    fields.starred = reader.optionalDate(u"starred"_s);
    // Without the key, fields.starType keeps the value it came with.
    if (const std::optional<qint64> raw = reader.optionalInteger(u"starType"_s)) {
        const std::optional<ArticleStarType> starType = articleStarTypeFromRaw(*raw);
        if (!starType)
            reader.fail(u"starType"_s, u"is not a kind of star"_s);
        // An unknown number such as 9 is reported through the reader and leaves a plain star here;
        // the function reads on, so the caller has to look at the reader for the error.
        fields.starType = starType.value_or(ArticleStarType::Star);
    }
    fields.videoFilename = reader.optionalString(u"videoFilename"_s);
    fields.audioFilename = reader.optionalString(u"audioFilename"_s);
    fields.attachments = reader.optionalStringList(u"attachments"_s);
}

void putArticleMarksAndMedia(QJsonObject &json, const ArticleFields &fields)
{
    json.insert(u"starType"_s, rawValue(fields.starType));
    putDate(json, u"starred"_s, fields.starred);
    putString(json, u"videoFilename"_s, fields.videoFilename);
    putString(json, u"audioFilename"_s, fields.audioFilename);
    putStringList(json, u"attachments"_s, fields.attachments);
}

} // namespace Vorlet::Model
