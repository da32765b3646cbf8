#pragma once

#include "mediaarticle.h"

#include <model/nftmetadata.h>
#include <platform/result.h>

#include <QString>

#include <optional>

namespace Vorlet::Render::NFTMetadataWriter {

inline const QString metadataName = QStringLiteral("nft.json");
inline const QString metadataCidName = QStringLiteral("nft.json.cid.txt");
// The public gateway the metadata's addresses point through, followed by "/ipfs/".
inline const QString defaultGatewayPrefix = QStringLiteral("https://dweb.link/ipfs/");

// What the writer needs of the site's template: whether the site has one at all, and its
// "generateNFTMetadata" flag (absent counts as false).
struct TemplateFlag
{
    bool templateFound = false;
    bool generateNFTMetadata = false;
};

// The attachment the document describes: the first name of the attachment list that has an
// identifier, else the first name in sorted order. Chosen the same way on every run, so the
// document does not change while nothing else did. Nothing when `cids` is empty.
[[nodiscard]] std::optional<QString> primaryEntry(const MediaArticle &article);

// The metadata as written to "nft.json" (attributes always present).
[[nodiscard]] Model::NFTMetadata metadataDocument(const MediaArticle &article, const QString &imageCid,
                                           const std::optional<QString> &animationCid,
                                           const QString &gatewayPrefix);

// Writes "nft.json" (atomically) and "nft.json.cid.txt" when the template asks for metadata
// and the article's attachments have identifiers. Fails with MissingTemplateError when the
// site has no template, and when "nft.json" cannot be written; an identifier the node cannot
// give is no failure.
[[nodiscard]] Result<> saveNFTMetadata(const MediaArticle &article, const TemplateFlag &flag,
                                       const std::optional<QString> &coverImageCid,
                                       const CidProvider &provider,
                                       const QString &gatewayPrefix = defaultGatewayPrefix);

} // namespace Vorlet::Render::NFTMetadataWriter
