#pragma once

#include "vorlettype.h"

#include <platform/result.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace Vorlet::Following {

// The stored part of a followed site: "Following/<id>/vorlet.json". A newly made record says
// archived = false; one read from a file without "archived" has no value there.
struct FollowingVorletRecord
{
    QUuid id;
    QString name;
    QString about;
    QDateTime created;
    VorletType vorletType = VorletType::Vorlet;
    QString link; // the address the site is followed by, as the follow cleaned it
    std::optional<QString> cid;
    QDateTime updated;
    QDateTime lastRetrieved;
    std::optional<bool> archived = false;
    std::optional<QDateTime> archivedAt;
    std::optional<QString> walletAddress; // "0x" and 40 hexadecimal digits
    std::optional<QDateTime> walletAddressResolvedAt;
    std::optional<bool> juiceboxEnabled;
    std::optional<qint64> juiceboxProjectID;
    std::optional<qint64> juiceboxProjectIDGoerli;
    std::optional<QString> twitterUsername;
    std::optional<QString> githubUsername;
    std::optional<QString> telegramUsername;
    std::optional<QString> mastodonUsername;
    friend bool operator==(const FollowingVorletRecord &, const FollowingVorletRecord &) = default;
};

QJsonObject toJson(const FollowingVorletRecord &record);
// Fails on a missing required key, a value of the wrong type or an unknown kind.
[[nodiscard]] Result<FollowingVorletRecord> followingVorletRecordFromJson(const QJsonObject &json);

} // namespace Vorlet::Following
