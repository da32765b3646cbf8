#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace Vorlet::Media {

// One thing shown in a media viewer window: the caller's id (usually an article's), the window
// title and one list of local files. A list that is set counts even when it is empty.
struct KQMediaItem
{
    QUuid id;
    QString title;
    std::optional<QList<QUrl>> photoURLs;
    std::optional<QList<QUrl>> videoURLs;
    std::optional<QList<QUrl>> audioURLs;
    std::optional<QList<QUrl>> mixedURLs;

    // The item id as the viewer names things after it: upper-case hexadecimal with hyphens.
    [[nodiscard]] QString uuidString() const;
    friend bool operator==(const KQMediaItem &, const KQMediaItem &) = default;
};

} // namespace Vorlet::Media
