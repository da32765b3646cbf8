#pragma once

#include "articlemodel.h"
#include "articletype.h"
#include "jsonreader.h"

#include <platform/result.h>

#include <QJsonObject>

#include <optional>

namespace Vorlet::Model {

// The fields an own article adds to ArticleFields.
struct MyArticleFields
{
    std::optional<ArticleType> articleType = ArticleType::Blog;
    QString link; // "/<ID>/" for an article made from a draft
    std::optional<QString> slug;
    std::optional<QString> heroImage;
    std::optional<qint64> heroImageWidth;
    std::optional<qint64> heroImageHeight;
    std::optional<QString> externalLink;
    std::optional<QString> contentRendered;
    std::optional<QString> summary;
    std::optional<bool> isIncludedInNavigation = false;
    std::optional<qint64> navigationWeight = 1;
    std::optional<StringMap> cids = StringMap(); // attachment file name to its CIDv0
    std::optional<StringMap> tags;
    std::optional<QString> originalSiteName;
    std::optional<QString> originalSiteDomain;
    std::optional<QString> originalPostID;
    std::optional<QDateTime> originalPostDate;
    std::optional<QDateTime> pinned;
    friend bool operator==(const MyArticleFields &, const MyArticleFields &) = default;
};

// The record "Articles/<ID>.json" of an own article.
struct MyArticleRecord
{
    ArticleFields article;
    MyArticleFields own;
    friend bool operator==(const MyArticleRecord &, const MyArticleRecord &) = default;
};

// "summary" is always written, as null when there is none.
QJsonObject toJson(const MyArticleRecord &record);
// Strict for the main keys; "cids", "tags", the original* keys and "pinned" are forgiving.
[[nodiscard]] Result<MyArticleRecord> myArticleRecordFromJson(const QJsonObject &json);

[[nodiscard]] Result<MyArticleRecord> loadMyArticleRecord(const QString &path);
// Atomic: a crash in the middle leaves the previous record whole.
[[nodiscard]] Result<> saveMyArticleRecord(const MyArticleRecord &record, const QString &path);

} // namespace Vorlet::Model
