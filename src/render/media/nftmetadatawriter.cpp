/*
 * Builds an article's NFT metadata, writes it to the public folder and records the identifier of
 * the written file beside it. The article's identifier map drives everything: it supplies the
 * primary entry, from which the default image, MIME type and fallback description follow. Video
 * and audio articles then replace the image and add an animation. The map is read from the
 * snapshot and not recomputed, so it has to be current before saving starts.
 */
#include "nftmetadatawriter.h"

#include "articlemedia.h"
#include "attachmentcids.h"
#include "attachmentmimetype.h"
#include "medialog.h"
#include "publicfolder.h"
#include "tr.h"

#include <model/jsoncoder.h>
#include <platform/atomicfile.h>

#include <QCryptographicHash>

using namespace Qt::StringLiterals;

namespace Vorlet::Render::NFTMetadataWriter {

// Hashes the UTF-8 bytes and gives 64 lower-case hexadecimal digits.
static QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

std::optional<QString> primaryEntry(const MediaArticle &article)
{
    if (!article.cids || article.cids->isEmpty())
        return std::nullopt;
    // Attachment order wins over map order: with attachments ["b.png", "a.png"] and identifiers
    // for both, the result is "b.png". The map's first key, "a.png", is used only when no
    // attachment has an identifier.
    for (const QString &name : article.attachments.value_or(QStringList())) {
        if (article.cids->contains(name))
            return name;
    }
    return article.cids->firstKey(); // the map is ordered by name
}

Model::NFTMetadata metadataDocument(const MediaArticle &article, const QString &imageCid,
                                    const std::optional<QString> &animationCid,
                                    const QString &gatewayPrefix)
{
    const QString primary = primaryEntry(article).value_or(QString());
    QList<Model::NFTAttribute> attributes;
    attributes.append({u"title"_s, article.title});
    attributes.append({u"title_sha256"_s, sha256Hex(article.title)});
    if (!article.content.isEmpty())
        attributes.append({u"content_sha256"_s, sha256Hex(article.content)});
    // Whole seconds since 1970 in UTC, stored as text: one minute past the epoch is "60".
    attributes.append({u"created_at"_s, QString::number(article.created.toSecsSinceEpoch())});

    Model::NFTMetadata metadata;
    metadata.name = article.title;
    // Without a summary the description is the primary entry's file name.
    metadata.description = article.summary.value_or(primary);
    metadata.image = gatewayPrefix + imageCid;
    // The author's external link comes before the article's public address; with neither, the
    // field is an empty string.
    metadata.external_url = article.externalLink.value_or(article.browserURL.value_or(QString()));
    metadata.mimeType = attachmentMimeType(PublicFolder(article.publicFolder), primary);
    if (animationCid)
        metadata.animation_url = gatewayPrefix + *animationCid;
    metadata.attributes = attributes;
    return metadata;
}

Result<> saveNFTMetadata(const MediaArticle &article, const TemplateFlag &flag,
                         const std::optional<QString> &coverImageCid, const CidProvider &provider,
                         const QString &gatewayPrefix)
{
    // A missing template is an error, whereas an article without identifiers or a template that
    // does not ask for metadata ends below in success with nothing written.
    if (!flag.templateFound) {
        return fail(VorletError::MissingTemplateError, ErrorCode::NotFound,
                    MediaTr::tr("The site's template is missing."), article.templateName);
    }
    // A primary entry exists only when the identifier map is present and not empty, so the code
    // after this check may dereference article.cids.
    const std::optional<QString> primary = primaryEntry(article);
    if (!primary || !flag.generateNFTMetadata) {
        MediaLog::debug(u"Not writing NFT metadata for "_s + article.title + u" and CIDs: "_s
                        + MediaLog::dictionaryNotation(article.cids) + u' '
                        + (flag.generateNFTMetadata ? u"true"_s : u"false"_s) + u' '
                        + MediaLog::listNotation(article.attachments));
        return {};
    }
    MediaLog::debug(u"Writing NFT metadata for "_s + article.title + u' '
                    + MediaLog::dictionaryNotation(article.cids));

    const PublicFolder folder(article.publicFolder);
    // Later choices override earlier ones: the primary entry, then the video thumbnail if it can
    // be identified, then the cover for an audio article.
    QString imageCid = article.cids->value(*primary);
    if (ArticleMedia::hasVideoContent(article)) {
        if (const std::optional<QString> thumbnail =
                AttachmentCids::fileCid(folder, ArticleMedia::videoThumbnailName, provider)) {
            imageCid = *thumbnail;
        }
    }
    if (article.audioFilename && coverImageCid) {
        MediaLog::debug(u"Audio NFT for "_s + article.title + u": "_s + *article.audioFilename
                        + u" coverImageCID: "_s + *coverImageCid);
        imageCid = *coverImageCid;
    }
    std::optional<QString> animationCid;
    if (article.audioFilename && article.cids->contains(*article.audioFilename)) {
        animationCid = article.cids->value(*article.audioFilename);
        MediaLog::debug(u"Audio NFT for "_s + article.title + u": "_s + *article.audioFilename
                        + u" animationCID: "_s + *animationCid);
    }
    // Runs after the audio case, so an article with both identified files gets the video as its
    // animation.
    if (article.videoFilename && article.cids->contains(*article.videoFilename))
        animationCid = article.cids->value(*article.videoFilename);
    MediaLog::debug(u"NFT image CIDv0 for "_s + article.title + u": "_s + imageCid);

    const QString metadataPath = folder.filePath(metadataName).value_or(QString());
    const Model::NFTMetadata metadata = metadataDocument(article, imageCid, animationCid, gatewayPrefix);
    if (const Result<> written =
            writeFileAtomically(metadataPath, Model::JSONCoder::encode(Model::toJson(metadata)));
        !written) {
        return written;
    }

    // The identifier depends on the file's bytes, so this must follow the write above; asking
    // earlier would identify the previous document or none.
    const std::optional<QString> metadataCid = AttachmentCids::fileCid(folder, metadataName, provider);
    if (metadataCid)
        MediaLog::debug(u"CIDv0 for NFT metadata nft.json: "_s + *metadataCid);
    else
        MediaLog::debug(u"Unable to determine CIDv0 for NFT metadata nft.json"_s);
    MediaLog::debug(u"NFT metadata CID: "_s + metadataCid.value_or(u"nil"_s));
    if (metadataCid) {
        // This write's result is deliberately discarded: once the metadata document itself is
        // stored, the function reports success.
        if (const std::optional<QString> cidPath = folder.filePath(metadataCidName))
            (void)writeFileAtomically(*cidPath, metadataCid->toUtf8());
    }
    return {};
}

} // namespace Vorlet::Render::NFTMetadataWriter
