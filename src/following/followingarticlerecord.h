#pragma once

#include <model/articlemodel.h>

#include <platform/result.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace Vorlet::Following {

// The record "Following/<site>/Articles/<ID>.json" of one followed article. Title, content and
// the file names come from someone else's site: the content is untrusted HTML or Markdown, and
// the names must pass Model::safePathComponent before they become part of any local path.
struct FollowingArticleRecord
{
    Model::ArticleFields article;
    QString link; // after FollowingArticleModel::repairLink
    std::optional<QDateTime> read;
    std::optional<QString> summary;
    friend bool operator==(const FollowingArticleRecord &, const FollowingArticleRecord &) = default;
};

// "starType" is always written; "summary", "read" and the other optionals only when present.
QJsonObject toJson(const FollowingArticleRecord &record);
// A record without "starType" reads as a plain star.
[[nodiscard]] Result<FollowingArticleRecord> followingArticleRecordFromJson(const QJsonObject &json);

} // namespace Vorlet::Following
