#pragma once

#include "articletype.h"
#include "jsonreader.h"

#include <platform/result.h>

#include <QDateTime>
#include <QJsonObject>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace Vorlet::Model {

// One article as published: an entry of the public site document and "article.json" in the
// article's public folder; also what feed items become. The defaults below belong to building
// a record only: decoding never fills them in.
struct PublicArticleModel
{
    std::optional<ArticleType> articleType = ArticleType::Blog;
    QUuid id;
    QString link;
    std::optional<QString> slug = QString();
    std::optional<QString> externalLink = QString();
    QString title;
    QString content;
    std::optional<QString> contentRendered;
    QDateTime created;
    std::optional<bool> hasVideo;
    std::optional<QString> videoFilename;
    std::optional<bool> hasAudio;
    std::optional<QString> audioFilename;
    std::optional<qint64> audioDuration;   // seconds
    std::optional<qint64> audioByteLength; // bytes
    std::optional<QStringList> attachments;
    std::optional<QString> heroImage;
    std::optional<qint64> heroImageWidth;
    std::optional<qint64> heroImageHeight;
    std::optional<QString> heroImageURL;
    std::optional<QString> heroImageFilename;
    std::optional<StringMap> cids = StringMap();
    std::optional<StringMap> tags = StringMap();
    std::optional<QString> originalSiteName;
    std::optional<QString> originalSiteDomain;
    std::optional<QString> originalPostID;
    std::optional<QDateTime> originalPostDate;
    std::optional<QDateTime> pinned;
    friend bool operator==(const PublicArticleModel &, const PublicArticleModel &) = default;
};

QJsonObject toJson(const PublicArticleModel &article);
[[nodiscard]] Result<PublicArticleModel> publicArticleFromJson(const QJsonObject &json);

} // namespace Vorlet::Model
