#pragma once

#include <platform/result.h>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace Vorlet::Model {

// One trait of an article's NFT description.
struct NFTAttribute
{
    QString trait_type;
    QString value;
    friend bool operator==(const NFTAttribute &, const NFTAttribute &) = default;
};

// The NFT description of an article, "nft.json" in its public folder.
struct NFTMetadata
{
    QString name;
    QString description;
    QString image;        // https://<gateway host>/ipfs/<cid>
    QString external_url;
    QString mimeType;
    std::optional<QString> animation_url;
    std::optional<QList<NFTAttribute>> attributes;
    friend bool operator==(const NFTMetadata &, const NFTMetadata &) = default;
};

// The traits of an article in their fixed order: "title", "title_sha256", "content_sha256"
// (only for non-empty content) and "created_at" (Unix seconds).
QList<NFTAttribute> nftAttributes(const QString &title, const QString &content, const QDateTime &created);

QJsonObject toJson(const NFTMetadata &metadata);
[[nodiscard]] Result<NFTMetadata> nftMetadataFromJson(const QJsonObject &json);

} // namespace Vorlet::Model
