#pragma once

#include <platform/result.h>

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QMenu;
class QWidget;

// The context menu of the viewer's image pages: "Copy Image" puts the file's address on the
// clipboard, "Save to Downloads" copies the file into the Downloads folder under a free name,
// shows it there and says so on the page the menu belongs to.
namespace Vorlet::Media::ImageOptionMenu {

// The menu for a file; without one it has no items.
[[nodiscard]] QMenu *make(const std::optional<QUrl> &url, QWidget *parent);

void copyImage(const QUrl &url);
// The path of the copy, the Downloads folder made when it is missing; the reason when nothing
// was saved (also on the debug line). The menu's item shows that reason in an alert.
[[nodiscard]] Result<QString> saveToDownloads(const QUrl &url);

// The first free name for `fileName` in `folder`: the name itself, then base(1).ext,
// base(2).ext, ... (only the last extension split off; "base(1)." without one). `reserved`
// names paths that count as taken though nothing is there yet.
[[nodiscard]] QString freePath(const QString &folder, const QString &fileName,
                               const std::function<bool(const QString &path)> &reserved = {});

} // namespace Vorlet::Media::ImageOptionMenu
