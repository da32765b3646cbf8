#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace Vorlet::Following {

// Content identifiers that come from outside (a name record, an indexer, a node's resolution)
// are checked before they become part of a gateway address or a node call.
namespace ContentPath {

// "<cid>" or "<cid>/<segment>/...": a CIDv0 or multibase CIDv1, then only path segments that
// are neither empty, "." nor "..", without "\" or control characters. "/ipfs/" in front is
// dropped. Nothing for anything else.
std::optional<QString> checked(const QString &text);
// <gateway>/ipfs/<content path>/<file>, every segment percent-encoded; `file` may be empty
// (the folder, with a closing "/").
QUrl gatewayUrl(const QString &gateway, const QString &contentPath, const QString &file = {});

} // namespace ContentPath

} // namespace Vorlet::Following
