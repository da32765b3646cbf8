#pragma once

#include <platform/result.h>

#include <QString>
#include <QStringList>

namespace Vorlet::Render {

struct SiteArticle;

// The check the site render makes of an article's attachments before it lists the article: a
// file that is missing, empty, or the saved text of a gateway error in place of the content
// makes the article broken; the empty and error files are deleted.
namespace AttachmentCheck {

// Files below this size are looked into for a gateway error.
inline constexpr qint64 smallFileLimit = 1000;

// True when the bytes hold both phrases of the gateway's "no link named ... under ..." reply.
// Any bytes may come in: a small picture is simply no error reply.
[[nodiscard]] bool isGatewayErrorReply(const QByteArray &bytes);

// Checks every listed attachment of the article (an article without a list is not checked)
// and answers whether the article is broken. A missing file, a folder or a link to nothing
// makes it broken too (the link is removed, the folder left alone). A file that cannot be read
// or deleted fails the check with that error.
[[nodiscard]] Result<bool> isBroken(const SiteArticle &article);

} // namespace AttachmentCheck

} // namespace Vorlet::Render
