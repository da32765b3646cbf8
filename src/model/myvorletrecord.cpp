/*
 * Makes site records, converts them to and from JSON, loads and saves them, and moves their three
 * credentials to and from the secret store. One field table serves both JSON directions; the
 * visitor passed to it decides what happens to a field, and credentials are read from JSON but not
 * written. Loading leaves an absent credential absent, so restoreCredentials() or
 * withRestoredCredentials() has to run before the record reaches storeCredentials(), which deletes
 * the item of an absent one.
 */
#include "myvorletrecord.h"

#include "currentsettings.h"
#include "jsoncoder.h"
#include "logging.h"

#include <platform/keychainhelper.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

// A setting that is missing or stored as empty text falls back to the built-in host, so the result
// is never empty.
QString defaultPlausibleAPIServer()
{
    const QString stored = CurrentSettings::value(QString::fromLatin1(plausibleAPIServerKey)).toString();
    return stored.isEmpty() ? u"plausible.io"_s : stored;
}

MyVorletRecord newMyVorletRecord(const QUuid &id, const QString &name, const QString &about,
                                 const QString &ipns, const QDateTime &created,
                                 const QDateTime &updated, const std::optional<QDateTime> &lastPublished,
                                 const QString &templateName)
{
    MyVorletRecord site;
    site.id = id;
    site.name = name;
    site.about = about;
    site.ipns = ipns;
    site.created = created;
    site.updated = updated;
    site.lastPublished = lastPublished;
    site.templateName = templateName;
    // Fixed at creation: a later change of the setting does not reach this site. The struct's own
    // initial value is absent.
    site.plausibleAPIServer = defaultPlausibleAPIServer();
    return site;
}

// The optional keys with their fields, in the record's order; one table for both directions.
template<typename Record, typename Visitor>
static void visitOptionalFields(Record &s, Visitor &&v)
{
    // Record is const when writing and mutable when reading, so one list serves both visitors. A
    // secret must go through credential(), since string() would put it into the file.
    v.string(u"domain"_s, s.domain);
    v.string(u"authorName"_s, s.authorName);
    v.date(u"lastPublished"_s, s.lastPublished);
    v.string(u"lastPublishedCID"_s, s.lastPublishedCID);
    v.boolean(u"archived"_s, s.archived);
    v.date(u"archivedAt"_s, s.archivedAt);
    v.boolean(u"plausibleEnabled"_s, s.plausibleEnabled);
    v.string(u"plausibleDomain"_s, s.plausibleDomain);
    v.credential(u"plausibleAPIKey"_s, s.plausibleAPIKey);
    v.string(u"plausibleAPIServer"_s, s.plausibleAPIServer);
    v.string(u"twitterUsername"_s, s.twitterUsername);
    v.string(u"githubUsername"_s, s.githubUsername);
    v.string(u"telegramUsername"_s, s.telegramUsername);
    v.string(u"mastodonUsername"_s, s.mastodonUsername);
    v.string(u"discordLink"_s, s.discordLink);
    v.boolean(u"nodewardEnabled"_s, s.nodewardEnabled);
    v.string(u"nodewardDomain"_s, s.nodewardDomain);
    v.credential(u"nodewardAPIKey"_s, s.nodewardAPIKey);
    v.boolean(u"stasheryEnabled"_s, s.stasheryEnabled);
    v.string(u"stasheryAPIEndpoint"_s, s.stasheryAPIEndpoint);
    v.string(u"stasheryPinCID"_s, s.stasheryPinCID);
    v.boolean(u"filebaseEnabled"_s, s.filebaseEnabled);
    v.string(u"filebasePinName"_s, s.filebasePinName);
    v.credential(u"filebaseAPIToken"_s, s.filebaseAPIToken);
    v.string(u"filebaseRequestID"_s, s.filebaseRequestID);
    v.string(u"filebasePinCID"_s, s.filebasePinCID);
    v.boolean(u"customCodeHeadEnabled"_s, s.customCodeHeadEnabled);
    v.string(u"customCodeHead"_s, s.customCodeHead);
    v.boolean(u"customCodeBodyStartEnabled"_s, s.customCodeBodyStartEnabled);
    v.string(u"customCodeBodyStart"_s, s.customCodeBodyStart);
    v.boolean(u"customCodeBodyEndEnabled"_s, s.customCodeBodyEndEnabled);
    v.string(u"customCodeBodyEnd"_s, s.customCodeBodyEnd);
    v.stringListMap(u"podcastCategories"_s, s.podcastCategories);
    v.string(u"podcastLanguage"_s, s.podcastLanguage);
    v.boolean(u"podcastExplicit"_s, s.podcastExplicit);
    v.boolean(u"juiceboxEnabled"_s, s.juiceboxEnabled);
    v.integer(u"juiceboxProjectID"_s, s.juiceboxProjectID);
    v.integer(u"juiceboxProjectIDGoerli"_s, s.juiceboxProjectIDGoerli);
    v.boolean(u"reuseOriginalID"_s, s.reuseOriginalID);
    v.boolean(u"saveRoundAvatar"_s, s.saveRoundAvatar);
    v.boolean(u"doNotIndex"_s, s.doNotIndex);
    v.boolean(u"prewarmNewPost"_s, s.prewarmNewPost);
}

namespace {

struct Writer
{
    QJsonObject &json;
    void string(const QString &key, const std::optional<QString> &value) { putString(json, key, value); }
    void credential(const QString &, const std::optional<QString> &) {}
    void boolean(const QString &key, const std::optional<bool> &value) { putBool(json, key, value); }
    void date(const QString &key, const std::optional<QDateTime> &value) { putDate(json, key, value); }
    void integer(const QString &key, const std::optional<qint64> &value) { putInteger(json, key, value); }
    void stringListMap(const QString &key, const std::optional<StringListMap> &value)
    {
        putStringListMap(json, key, value);
    }
};

// Each read assigns unconditionally and so replaces the struct's initial value: a record without
// "prewarmNewPost" ends up with it absent, not true.
struct Reader
{
    JsonReader &reader;
    void string(const QString &key, std::optional<QString> &value) { value = reader.optionalString(key); }
    void credential(const QString &key, std::optional<QString> &value) { value = reader.optionalString(key); }
    void boolean(const QString &key, std::optional<bool> &value) { value = reader.optionalBool(key); }
    void date(const QString &key, std::optional<QDateTime> &value) { value = reader.optionalDate(key); }
    void integer(const QString &key, std::optional<qint64> &value) { value = reader.optionalInteger(key); }
    void stringListMap(const QString &key, std::optional<StringListMap> &value)
    {
        value = reader.optionalStringListMap(key);
    }
};

} // namespace

QJsonObject toJson(const MyVorletRecord &site)
{
    QJsonObject json{
        {u"id"_s, JSONCoder::encodeUuid(site.id)},
        {u"name"_s, site.name},
        {u"about"_s, site.about},
        {u"ipns"_s, site.ipns},
        {u"created"_s, JSONCoder::encodeDate(site.created)},
        {u"updated"_s, JSONCoder::encodeDate(site.updated)},
        {u"templateName"_s, site.templateName},
    };
    visitOptionalFields(site, Writer{json});
    putStringMap(json, u"tags"_s, site.tags);
    putStringList(json, u"aggregation"_s, site.aggregation);
    return json;
}

static Result<MyVorletRecord> readMyVorletRecord(JsonReader &reader)
{
    MyVorletRecord site;
    site.id = reader.requiredUuid(u"id"_s);
    site.name = reader.requiredString(u"name"_s);
    site.about = reader.requiredString(u"about"_s);
    site.ipns = reader.requiredString(u"ipns"_s);
    site.templateName = reader.requiredString(u"templateName"_s);
    site.created = reader.requiredDate(u"created"_s);
    site.updated = reader.requiredDate(u"updated"_s);
    visitOptionalFields(site, Reader{reader});
    // Lenient keys: missing gives an empty value, a wrong type gives absent.
    site.tags = reader.contains(u"tags"_s)
                    ? reader.optionalStringMap(u"tags"_s, JsonReader::Mode::Forgiving)
                    : StringMap();
    site.aggregation = reader.contains(u"aggregation"_s)
                           ? reader.optionalStringList(u"aggregation"_s, JsonReader::Mode::Forgiving)
                           : QStringList();
    // The reads above do not stop at a failure: the reader remembers it, and this one check keeps
    // a half-filled record from being returned.
    if (reader.failed())
        return fail(reader.error());
    return site;
}

Result<MyVorletRecord> myVorletRecordFromJson(const QJsonObject &json)
{
    JsonReader reader(json, u"site"_s);
    return readMyVorletRecord(reader);
}

Result<MyVorletRecord> loadMyVorletRecord(const QString &path)
{
    const Result<JsonRecord> json = JsonRecord::readFile(path);
    if (!json)
        return fail(json.error());
    JsonReader reader(*json, u"site"_s);
    // Not const, so that the path can be put before a decoding error's detail: with path "a.json",
    // the detail "x" becomes "a.json: x".
    Result<MyVorletRecord> site = readMyVorletRecord(reader);
    if (!site)
        site.error().detail = path + u": "_s + site.error().detail;
    return site;
}

// Writes no credentials and does not look at those in the old file, so one still held only there
// is not carried over; saveMyVorletRecordWithCredentials() does that.
Result<> saveMyVorletRecord(const MyVorletRecord &site, const QString &path)
{
    return JSONCoder::writeObjectFile(path, toJson(site));
}

// The field part is the JSON key as well, so renaming it cuts off the items already stored under
// the old account.
QString credentialAccount(const QUuid &siteId, const QString &field)
{
    return JSONCoder::encodeUuid(siteId) + u'.' + field;
}

// The fields named here must be those visitOptionalFields() passes to credential(). One missing
// here would be left out of the JSON and never reach the secret store, so a save would lose it.
template<typename Record, typename Visitor>
static void visitCredentials(Record &site, Visitor &&visit)
{
    visit(u"plausibleAPIKey"_s, site.plausibleAPIKey);
    visit(u"nodewardAPIKey"_s, site.nodewardAPIKey);
    visit(u"filebaseAPIToken"_s, site.filebaseAPIToken);
}

// Tries all three fields even after a refusal and returns the first error. If the first and third
// saves fail, unsaved, when given, holds "plausibleAPIKey" and "filebaseAPIToken", and the result
// has the error of the first.
Result<> storeCredentials(const MyVorletRecord &site, QStringList *unsaved)
{
    Result<> result;
    KeychainHelper &keychain = KeychainHelper::shared();
    visitCredentials(site, [&](const QString &field, const std::optional<QString> &value) {
        const QString account = credentialAccount(site.id, field);
        // Absent and empty are the same here: both delete the item. A record whose credentials
        // were not restored would therefore wipe the stored ones.
        if (!value || value->isEmpty()) {
            // An item left behind holds nothing the record still needs: the save goes on.
            if (const Result<> removed = keychain.remove(account); !removed)
                qCWarning(lcMyVorlet).noquote() << "An emptied credential stays in the secret store:"
                                                << removed.error().detail;
            return;
        }
        Result<> saved = keychain.saveString(*value, account);
        if (saved)
            return;
        if (unsaved)
            unsaved->append(field);
        if (result)
            result = std::move(saved);
    });
    return result;
}

// An error does not mean the file was left alone: after a good write the secret store's result is
// returned, so the record can be saved while a credential was refused.
Result<> saveMyVorletRecordWithCredentials(const MyVorletRecord &site, const QString &path)
{
    QStringList unsaved;
    const Result<> stored = storeCredentials(site, &unsaved);
    QJsonObject json = toJson(site);
    if (!unsaved.isEmpty()) {
        // A record of an earlier version keeps its copy of a credential until the secret store
        // holds it, so a refused save loses nothing.
        const Result<QJsonObject> onDisk = JSONCoder::readObjectFile(path);
        for (const QString &field : std::as_const(unsaved)) {
            // The old file's value goes in, not the one in memory; a field the old file lacks adds
            // nothing. This has to run before the write below replaces the file.
            if (onDisk && onDisk->contains(field))
                json.insert(field, onDisk->value(field));
        }
    }
    if (Result<> written = JSONCoder::writeObjectFile(path, json); !written)
        return written;
    return stored;
}

void restoreCredentials(MyVorletRecord &site)
{
    KeychainHelper &keychain = KeychainHelper::shared();
    visitCredentials(site, [&](const QString &field, std::optional<QString> &value) {
        // A present value wins, even an empty one; a failed load leaves the field absent.
        if (value)
            return;
        const Result<QByteArray> stored = keychain.loadData(credentialAccount(site.id, field));
        if (stored)
            value = QString::fromUtf8(*stored);
    });
}

// Taken by value: the coroutine's own copy outlives each wait, whatever happens to the caller's
// record.
QCoro::Task<MyVorletRecord> withRestoredCredentials(MyVorletRecord site)
{
    // The visitor is a plain lambda and cannot co_await, so the work is split: list the absent
    // fields, load them in the loop, then fill them in by a second visit.
    QStringList missing;
    visitCredentials(site, [&](const QString &field, std::optional<QString> &value) {
        if (!value)
            missing.append(field);
    });
    KeychainHelper &keychain = KeychainHelper::shared();
    QMap<QString, QString> found;
    for (const QString &field : std::as_const(missing)) {
        auto read = keychain.loadDataAsync(credentialAccount(site.id, field));
        // Waits for each load before starting the next, which keeps to one job at a time in the
        // secret store.
        const Result<QByteArray> stored = co_await std::move(read);
        if (stored)
            found.insert(field, QString::fromUtf8(*stored));
    }
    visitCredentials(site, [&](const QString &field, std::optional<QString> &value) {
        if (found.contains(field))
            value = found.value(field);
    });
    co_return site;
}

} // namespace Vorlet::Model
