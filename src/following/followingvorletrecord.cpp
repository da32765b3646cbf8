/*
 * Converts a followed site's stored record to a JSON object and back. Both directions spell out
 * the same keys by hand, so a field added to the record has to be added to each or it is lost on
 * the next save and load. Reading goes through one JsonReader that remembers a failure, and the
 * result is an error, never a half-filled record.
 */
#include "followingvorletrecord.h"

#include <model/jsoncoder.h>
#include <model/jsonreader.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Following {

using namespace Model;

QJsonObject toJson(const FollowingVorletRecord &record)
{
    // These eight keys are exactly the ones followingVorletRecordFromJson() requires, so a file
    // written without one of them would no longer load.
    QJsonObject json{
        {u"id"_s, JSONCoder::encodeUuid(record.id)},
        {u"vorletType"_s, rawValue(record.vorletType)},
        {u"name"_s, record.name},
        {u"about"_s, record.about},
        {u"link"_s, record.link},
        {u"created"_s, JSONCoder::encodeDate(record.created)},
        {u"updated"_s, JSONCoder::encodeDate(record.updated)},
        {u"lastRetrieved"_s, JSONCoder::encodeDate(record.lastRetrieved)},
    };
    putString(json, u"cid"_s, record.cid);
    putBool(json, u"archived"_s, record.archived);
    putDate(json, u"archivedAt"_s, record.archivedAt);
    putString(json, u"walletAddress"_s, record.walletAddress);
    putDate(json, u"walletAddressResolvedAt"_s, record.walletAddressResolvedAt);
    putString(json, u"twitterUsername"_s, record.twitterUsername);
    putString(json, u"githubUsername"_s, record.githubUsername);
    putString(json, u"telegramUsername"_s, record.telegramUsername);
    putString(json, u"mastodonUsername"_s, record.mastodonUsername);
    putBool(json, u"juiceboxEnabled"_s, record.juiceboxEnabled);
    putInteger(json, u"juiceboxProjectID"_s, record.juiceboxProjectID);
    putInteger(json, u"juiceboxProjectIDGoerli"_s, record.juiceboxProjectIDGoerli);
    return json;
}

Result<FollowingVorletRecord> followingVorletRecordFromJson(const QJsonObject &json)
{
    JsonReader reader(json, u"followed site"_s);
    FollowingVorletRecord record;
    record.id = reader.requiredUuid(u"id"_s);
    const qint64 rawType = reader.requiredInteger(u"vorletType"_s);
    // After an earlier failure rawType holds no usable number, so the kind is looked up only when
    // the id and the number were both read.
    if (!reader.failed()) {
        if (const std::optional<VorletType> type = vorletTypeFromRaw(rawType))
            record.vorletType = *type;
        else
            reader.fail(u"vorletType"_s, u"is not a kind of followed site"_s);
    }
    record.name = reader.requiredString(u"name"_s);
    record.about = reader.requiredString(u"about"_s);
    record.link = reader.requiredString(u"link"_s);
    record.cid = reader.optionalString(u"cid"_s);
    record.created = reader.requiredDate(u"created"_s);
    record.updated = reader.requiredDate(u"updated"_s);
    record.lastRetrieved = reader.requiredDate(u"lastRetrieved"_s);
    // Replaces the struct's default of false: a file without the key leaves this absent, which
    // isArchived() still reports as false.
    record.archived = reader.optionalBool(u"archived"_s);
    record.archivedAt = reader.optionalDate(u"archivedAt"_s);
    record.walletAddress = reader.optionalString(u"walletAddress"_s);
    record.walletAddressResolvedAt = reader.optionalDate(u"walletAddressResolvedAt"_s);
    record.twitterUsername = reader.optionalString(u"twitterUsername"_s);
    record.githubUsername = reader.optionalString(u"githubUsername"_s);
    record.telegramUsername = reader.optionalString(u"telegramUsername"_s);
    record.mastodonUsername = reader.optionalString(u"mastodonUsername"_s);
    record.juiceboxEnabled = reader.optionalBool(u"juiceboxEnabled"_s);
    record.juiceboxProjectID = reader.optionalInteger(u"juiceboxProjectID"_s);
    record.juiceboxProjectIDGoerli = reader.optionalInteger(u"juiceboxProjectIDGoerli"_s);
    // The reads above run on after a failure, so this one check must stay behind the last of them.
    if (reader.failed())
        return fail(reader.error());
    return record;
}

} // namespace Vorlet::Following
