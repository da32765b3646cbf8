#pragma once

#include <platform/result.h>

#include <QString>

namespace Vorlet::Render {

class PublicFolder;

// What the site render's attachment check finds for one listed attachment.
enum class AttachmentState {
    Ok,
    Missing,      // no such file: the article is left out of the public lists
    Empty,        // no bytes (or no size): broken, the file is removed
    BrokenLink,   // the node's error reply saved in place of the content: broken, removed
    NotPlainName, // a name that is not one file name of the folder: left out, nothing removed
};

// Checks one attachment of an article's public folder and prints its line. A file under
// 1,000 bytes is searched, as bytes, for the node's error reply ("no link named" and "under"),
// so a small picture or any other binary file is simply OK. Fails only when the file's bytes
// cannot be read.
[[nodiscard]] Result<AttachmentState> checkAttachment(const PublicFolder &folder, const QString &name);

} // namespace Vorlet::Render
