#pragma once

#include "jsonreader.h"

#include <platform/result.h>

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QUuid>

#include <optional>

namespace Vorlet::Model {

// The stored fields of an own site, the private "vorlet.json". The initial values are those of
// a new site; decoding replaces each optional with what the record holds (absent when the key
// is missing). The three credentials are fields like the others but are never written here:
// they live in the secret store (see storeCredentials()).
struct MyVorletRecord
{
    QUuid id;
    QString name;
    QString about;
    std::optional<QString> domain;
    std::optional<QString> authorName;
    QDateTime created;
    QString ipns;
    QDateTime updated;
    QString templateName;
    std::optional<QDateTime> lastPublished;
    std::optional<QString> lastPublishedCID;
    std::optional<bool> archived = false;
    std::optional<QDateTime> archivedAt;
    std::optional<bool> plausibleEnabled = false;
    std::optional<QString> plausibleDomain;
    std::optional<QString> plausibleAPIKey; // credential
    std::optional<QString> plausibleAPIServer; // set to defaultPlausibleAPIServer() for a new site
    std::optional<QString> twitterUsername;
    std::optional<QString> githubUsername;
    std::optional<QString> telegramUsername;
    std::optional<QString> mastodonUsername;
    std::optional<QString> discordLink;
    std::optional<bool> nodewardEnabled = false;
    std::optional<QString> nodewardDomain;
    std::optional<QString> nodewardAPIKey; // credential
    std::optional<bool> stasheryEnabled = false;
    std::optional<QString> stasheryAPIEndpoint;
    std::optional<QString> stasheryPinCID;
    std::optional<bool> filebaseEnabled = false;
    std::optional<QString> filebasePinName;
    std::optional<QString> filebaseAPIToken; // credential
    std::optional<QString> filebaseRequestID;
    std::optional<QString> filebasePinCID;
    std::optional<bool> customCodeHeadEnabled = false;
    std::optional<QString> customCodeHead;
    std::optional<bool> customCodeBodyStartEnabled = false;
    std::optional<QString> customCodeBodyStart;
    std::optional<bool> customCodeBodyEndEnabled = false;
    std::optional<QString> customCodeBodyEnd;
    std::optional<StringListMap> podcastCategories = StringListMap();
    std::optional<QString> podcastLanguage = QStringLiteral("en");
    std::optional<bool> podcastExplicit = false;
    std::optional<bool> juiceboxEnabled = false;
    std::optional<qint64> juiceboxProjectID;
    std::optional<qint64> juiceboxProjectIDGoerli;
    std::optional<StringMap> tags = StringMap();
    std::optional<QStringList> aggregation;
    std::optional<bool> reuseOriginalID = false;
    std::optional<bool> saveRoundAvatar = false;
    std::optional<bool> doNotIndex = false;
    std::optional<bool> prewarmNewPost = true;
    friend bool operator==(const MyVorletRecord &, const MyVorletRecord &) = default;
};

// The setting that holds the analytics service's default API host, and its built-in value.
inline constexpr char plausibleAPIServerKey[] = "VorletSettingsPlausibleAPIServerKey";
QString defaultPlausibleAPIServer();

// A new site, as the designated initialiser makes it.
MyVorletRecord newMyVorletRecord(const QUuid &id, const QString &name, const QString &about,
                                 const QString &ipns, const QDateTime &created,
                                 const QDateTime &updated, const std::optional<QDateTime> &lastPublished,
                                 const QString &templateName);

// Never writes the credentials or a null.
QJsonObject toJson(const MyVorletRecord &site);
// A record of an earlier version may still carry credentials: they are read.
[[nodiscard]] Result<MyVorletRecord> myVorletRecordFromJson(const QJsonObject &json);

[[nodiscard]] Result<MyVorletRecord> loadMyVorletRecord(const QString &path);
// Atomic: a crash in the middle leaves the previous record whole.
[[nodiscard]] Result<> saveMyVorletRecord(const MyVorletRecord &site, const QString &path);

// The secret-store account of one credential of one site: "<site UUID>.<field>".
QString credentialAccount(const QUuid &siteId, const QString &field);
// Stores every present credential in the secret store and deletes the item of an absent one.
[[nodiscard]] Result<> storeCredentials(const MyVorletRecord &site);
// Fills each credential the record did not carry from the secret store.
void restoreCredentials(MyVorletRecord &site);
// The same without blocking: for the GUI thread (the secret store takes one job at a time and
// is not to be used from several threads at once).
QCoro::Task<MyVorletRecord> withRestoredCredentials(MyVorletRecord site);

} // namespace Vorlet::Model
