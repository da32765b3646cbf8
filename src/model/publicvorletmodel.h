#pragma once

#include "jsonreader.h"
#include "publicarticlemodel.h"

#include <platform/result.h>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QUuid>

#include <optional>

namespace Vorlet::Model {

// The public site document "vorlet.json" at the top of a published site; also the template
// variable "vorlet". Absent optionals are left out; empty ones are written.
struct PublicVorletModel
{
    QUuid id;
    QString name;
    QString about;
    QString ipns;
    QDateTime created;
    QDateTime updated;
    QList<PublicArticleModel> articles;
    std::optional<bool> plausibleEnabled;
    std::optional<QString> plausibleDomain;
    std::optional<QString> plausibleAPIServer;
    std::optional<bool> juiceboxEnabled;
    std::optional<qint64> juiceboxProjectID;
    std::optional<qint64> juiceboxProjectIDGoerli;
    std::optional<QString> twitterUsername;
    std::optional<QString> githubUsername;
    std::optional<QString> telegramUsername;
    std::optional<QString> mastodonUsername;
    std::optional<QString> discordLink;
    std::optional<StringListMap> podcastCategories;
    std::optional<QString> podcastLanguage;
    std::optional<bool> podcastExplicit;
    std::optional<StringMap> tags;
    friend bool operator==(const PublicVorletModel &, const PublicVorletModel &) = default;

    // An article has an audio file name (even an empty one).
    bool hasAudio() const;
};

QJsonObject toJson(const PublicVorletModel &site);
// Fails as a whole on any bad key or article entry.
[[nodiscard]] Result<PublicVorletModel> publicVorletFromJson(const QJsonObject &json);

} // namespace Vorlet::Model
