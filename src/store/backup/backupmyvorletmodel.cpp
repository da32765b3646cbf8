/*
 * Turns a site and its loaded articles into the record of a backup and back. The site's own fields
 * go through the library's record writer and reader, each article through BackupArticleModel. The
 * first failure in either ends the reading, so a caller gets a complete record or none.
 */
#include "backupmyvorletmodel.h"

#include <model/jsonreader.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace Vorlet::Store {

using Model::JsonReader;

BackupMyVorletModel BackupMyVorletModel::fromSite(const Model::MyVorletModel &site)
{
    BackupMyVorletModel backup{site.record(), {}};
    // Only the backup's copy of the record is cleared; the live site keeps its keys.
    backup.site.plausibleAPIKey.reset();
    backup.site.nodewardAPIKey.reset();
    backup.site.filebaseAPIToken.reset();
    // When the site has no article list at all, the backup gets an empty one instead of an error.
    for (const Model::MyArticleModel *article : site.articles().value_or(QList<Model::MyArticleModel *>()))
        backup.articles.append(BackupArticleModel::fromArticle(*article));
    return backup;
}

QJsonObject BackupMyVorletModel::toJson() const
{
    // The site record's own writer leaves the credentials out as well.
    QJsonObject json = Model::toJson(site);
    QJsonArray list;
    for (const BackupArticleModel &article : articles)
        list.append(article.toJson());
    // Written even when empty, because fromJson refuses a record without this key.
    json.insert(u"articles"_s, list);
    return json;
}

Result<BackupMyVorletModel> BackupMyVorletModel::fromJson(const QJsonObject &json)
{
    Result<Model::MyVorletRecord> site = Model::myVorletRecordFromJson(json);
    if (!site)
        return fail(site.error());
    // The library's reader gives empty maps for missing keys and drops a wrong type; here
    // both keys are plain optionals.
    JsonReader reader(json, u"backup site"_s);
    site->tags = reader.optionalStringMap(u"tags"_s);
    site->aggregation = reader.optionalStringList(u"aggregation"_s);
    const QJsonValue list = json.value(u"articles"_s);
    // A missing key, a null and a value of another type all fail; they differ only in the message.
    if (!list.isArray())
        reader.fail(u"articles"_s, list.isUndefined() || list.isNull() ? u"is missing"_s : u"is not a list"_s);
    if (reader.failed())
        return fail(reader.error());

    BackupMyVorletModel backup{std::move(*site), {}};
    for (const QJsonValue &entry : list.toArray()) {
        if (!entry.isObject())
            return fail(ErrorCode::Parse, u"An article of the backup is not a record."_s);
        Result<BackupArticleModel> article = BackupArticleModel::fromJson(entry.toObject());
        if (!article)
            return fail(article.error());
        backup.articles.append(std::move(*article));
    }
    return backup;
}

} // namespace Vorlet::Store
