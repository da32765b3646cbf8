/*
 * Computes the traits of an article's NFT description and converts the description to and from
 * JSON. Decoding gives either a whole description or an error; absent and empty attribute lists
 * stay distinct in both directions.
 */
#include "nftmetadata.h"

#include "jsonreader.h"

#include <QCryptographicHash>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

// Hashes the UTF-8 bytes, not Qt's UTF-16, so that other programs get the same digest from the
// same text; the result is 64 lower-case hex digits.
static QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QList<NFTAttribute> nftAttributes(const QString &title, const QString &content, const QDateTime &created)
{
    QList<NFTAttribute> traits{{u"title"_s, title}, {u"title_sha256"_s, sha256Hex(title)}};
    if (!content.isEmpty())
        traits.append({u"content_sha256"_s, sha256Hex(content)});
    // Whole seconds as text, since a trait's value is a string: one day after the epoch gives
    // "86400".
    traits.append({u"created_at"_s, QString::number(created.toSecsSinceEpoch())});
    return traits;
}

QJsonObject toJson(const NFTMetadata &metadata)
{
    QJsonObject json{{u"name"_s, metadata.name},
                     {u"description"_s, metadata.description},
                     {u"image"_s, metadata.image},
                     {u"external_url"_s, metadata.external_url},
                     {u"mimeType"_s, metadata.mimeType}};
    putString(json, u"animation_url"_s, metadata.animation_url);
    if (metadata.attributes) {
        QJsonArray attributes;
        for (const NFTAttribute &attribute : *metadata.attributes)
            attributes.append(QJsonObject{{u"trait_type"_s, attribute.trait_type}, {u"value"_s, attribute.value}});
        json.insert(u"attributes"_s, attributes);
    }
    return json;
}

Result<NFTMetadata> nftMetadataFromJson(const QJsonObject &json)
{
    JsonReader reader(json, u"NFT metadata"_s);
    NFTMetadata metadata;
    metadata.name = reader.requiredString(u"name"_s);
    metadata.description = reader.requiredString(u"description"_s);
    metadata.image = reader.requiredString(u"image"_s);
    metadata.external_url = reader.requiredString(u"external_url"_s);
    metadata.mimeType = reader.requiredString(u"mimeType"_s);
    metadata.animation_url = reader.optionalString(u"animation_url"_s);
    const std::optional<QJsonArray> attributes = reader.optionalArray(u"attributes"_s);
    if (attributes) {
        metadata.attributes.emplace();
        for (const QJsonValue &entry : *attributes) {
            // toObject() gives an empty object for an entry such as 5, so the check on the entry
            // itself below records the real cause. Each entry has its own reader, and the first
            // bad one ends the decoding before a missing "name" or other failure of the outer
            // reader is reported.
            JsonReader trait(entry.toObject(), u"NFT attribute"_s);
            NFTAttribute attribute{trait.requiredString(u"trait_type"_s), trait.requiredString(u"value"_s)};
            if (!entry.isObject())
                trait.fail(u"attributes"_s, u"holds an entry that is not an object"_s);
            if (trait.failed())
                return fail(trait.error());
            metadata.attributes->append(attribute);
        }
    }
    if (reader.failed())
        return fail(reader.error());
    return metadata;
}

} // namespace Vorlet::Model
