#pragma once

#include "downloadprogress.h"

#include <QDateTime>
#include <QUuid>

#include <memory>
#include <optional>

namespace Vorlet::Media {

// What a row of the downloads list shows for its download.
enum class VorletDownloadItemStatus { Downloading = 0, Finished = 1, Paused = 2, Cancelled = 3 };

// A status from its stored number; nothing outside 0 to 3.
[[nodiscard]] std::optional<VorletDownloadItemStatus> downloadItemStatus(int raw);

// One download of the list.
struct VorletDownloadItem
{
    QUuid id;
    QDateTime created;
    std::shared_ptr<DownloadProgress> download;

    // The last path component of the download's file, "vorlet.default.download" without one.
    [[nodiscard]] QString name() const;
    friend bool operator==(const VorletDownloadItem &, const VorletDownloadItem &) = default;
};

} // namespace Vorlet::Media
