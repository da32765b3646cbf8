/*
 * Checks a new tag by its slug against the post's tags and then the site's, and inserts only after
 * both checks pass.
 */
#include "tagaddition.h"

#include "helpers.h"
#include "tr.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Model {

Result<bool> addTag(StringMap &tags, const QString &text, const StringMap &siteTags)
{
    const QString tag = text.trimmed();
    const QString key = slugified(tag);
    // Compares the typed text with the slugs: with "a b" stored under "a-b", typing "a-b" gives
    // false here instead of the clash error below.
    if (key.isEmpty() || tags.contains(tag))
        return false;
    for (const StringMap *taken : {static_cast<const StringMap *>(&tags), &siteTags}) {
        const auto other = taken->constFind(key);
        if (other != taken->cend() && *other != tag)
            return fail(ErrorCode::Invalid,
                        Tr::tr("The tag \"%1\" would share its page with the tag \"%2\": both are \"%3\" in "
                               "the site's addresses. Choose another name.")
                            .arg(tag, *other, key),
                        u"tag slug taken: "_s + key);
    }
    tags.insert(key, tag);
    return true;
}

} // namespace Vorlet::Model
