/*
 * Converts one article between its stored record and the JSON kept inside a backup's record. Both
 * directions use the library's article writer and reader and then correct the result, so that a
 * field without a value stays absent. Reading makes a strict pass over the JSON first and goes on
 * to the lenient reader only when that pass found nothing wrong.
 */
#include "backuparticlemodel.h"

#include <model/jsonreader.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Store {

using Model::JsonReader;

BackupArticleModel BackupArticleModel::fromArticle(const Model::MyArticleModel &article)
{
    return BackupArticleModel{article.record()};
}

QJsonObject BackupArticleModel::toJson() const
{
    QJsonObject json = Model::toJson(record);
    if (!record.own.summary)
        json.remove(u"summary"_s);
    return json;
}

Result<BackupArticleModel> BackupArticleModel::fromJson(const QJsonObject &json)
{
    // The library's article reader is lenient where this record is not: it defaults a missing
    // star and drops values of the wrong type. Those keys are read strictly first.
    JsonReader strict(json, u"backup article"_s);
    // The values of this call and of the unassigned ones below are dropped; they are made for the
    // failures they leave in the reader, tested together further down.
    strict.requiredInteger(u"starType"_s);
    const std::optional<Model::StringMap> cids = strict.optionalStringMap(u"cids"_s);
    const std::optional<Model::StringMap> tags = strict.optionalStringMap(u"tags"_s);
    for (const QString &key : {u"originalSiteName"_s, u"originalSiteDomain"_s, u"originalPostID"_s})
        strict.optionalString(key);
    strict.optionalDate(u"originalPostDate"_s);
    strict.optionalDate(u"pinned"_s);
    if (strict.failed())
        return fail(strict.error());

    Result<Model::MyArticleRecord> record = Model::myArticleRecordFromJson(json);
    if (!record)
        return fail(record.error());
    // The strict maps replace the lenient reader's, so a missing key stays distinct from an empty
    // map.
    record->own.cids = cids;
    record->own.tags = tags;
    record->own.isIncludedInNavigation = strict.optionalBool(u"isIncludedInNavigation"_s);
    // An absent kind is kept as absent; the import puts Blog in its place when it builds the
    // article.
    if (strict.isAbsent(u"articleType"_s))
        record->own.articleType.reset();
    return BackupArticleModel{std::move(*record)};
}

} // namespace Vorlet::Store
