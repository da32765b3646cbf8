#pragma once

#include "nameerror.h"

#include <QString>

#include <optional>

namespace Vorlet::Namewell {

// Form checks for values from outside (records, token metadata, indexers) before they become
// part of a gateway address or a pin.
namespace ContentIdentifier {
// A CIDv0 ("Qm" + 44 base58 digits) or a multibase CIDv1 in base32, base36 or base58btc.
bool isCID(const QString &text);
// A CID, a base58 peer id, or a DNS name with at least one dot.
bool isIPNSName(const QString &text);
bool isDNSName(const QString &text);
} // namespace ContentIdentifier

// The text when it forms a URL: only characters that may stand unescaped (no spaces or braces).
// URLs stay text so that the case of a content identifier in the host part is kept.
std::optional<QString> urlFromText(const QString &text);
// The URL in the string member `key` of a JSON document; nothing when the member is no string
// or no URL; BadJson when the body is not JSON.
NameResult<std::optional<QString>> urlMemberOfJson(const QByteArray &body, const QString &key);

// The lower-cased scheme of a URL text, or empty when it has none.
QString urlScheme(const QString &url);

// Where an ipfs:// or ipns:// URL lives on a gateway: "/ipfs/<cid>..." or "/ipns/<name>...".
// "ipfs://ipfs/<cid>" counts as "ipfs://<cid>". Nothing for another scheme, an identifier of
// the wrong form, or a "." or ".." path segment.
std::optional<QString> gatewayPath(const QString &url);

} // namespace Vorlet::Namewell
