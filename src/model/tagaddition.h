#pragma once

#include "jsonreader.h"

#include <platform/result.h>

#include <QString>

namespace Vorlet::Model {

// Adds the trimmed `text` to `tags` (slug to text) under its slug. Gives false, changing
// nothing, when the text has no slug or is one of the keys already. A different tag with the
// same slug, in `tags` or in `siteTags` (the tags of the post's site), would share its page:
// "a/b" and "a b" are both "a-b". It is refused with the reason for the user, so that neither
// takes the other's place.
[[nodiscard]] Result<bool> addTag(StringMap &tags, const QString &text, const StringMap &siteTags = {});

} // namespace Vorlet::Model
