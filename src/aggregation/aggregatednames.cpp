/*
 * Screens the names in a post received from another site before they are used as paths here.
 * isPlainFileName is the single rule, and withCheckedNames applies it to a post it takes by value,
 * dropping a bad name and keeping the rest of the post.
 */
#include "aggregatednames.h"

#include <model/jsoncoder.h>

namespace Vorlet::Aggregation {

static constexpr qsizetype maxFileNameBytes = 255;

bool isPlainFileName(const QString &name)
{
    // The limit is on encoded bytes, not characters: 128 letters "é" take 256 bytes and are
    // refused.
    if (!Model::safePathComponent(name) || name.toUtf8().size() > maxFileNameBytes)
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

static void checkName(std::optional<QString> &name)
{
    if (name && !isPlainFileName(*name))
        name.reset();
}

static void checkKeys(std::optional<Model::StringMap> &map, bool refuseHidden)
{
    if (!map)
        return;
    map->removeIf([refuseHidden](const auto &entry) {
        return !isPlainFileName(entry.key()) || (refuseHidden && entry.key().startsWith(u'.'));
    });
}

Model::PublicArticleModel withCheckedNames(Model::PublicArticleModel post)
{
    checkName(post.heroImage);
    checkName(post.videoFilename);
    checkName(post.audioFilename);
    if (post.attachments)
        post.attachments->removeIf([](const QString &name) { return !isPlainFileName(name); });
    checkKeys(post.cids, false);
    checkKeys(post.tags, true);
    return post;
}

} // namespace Vorlet::Aggregation
