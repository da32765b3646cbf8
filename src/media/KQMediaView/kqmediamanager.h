#pragma once

#include "kqmediaitem.h"

#include <QObject>
#include <QSizeF>

namespace Vorlet::Media {

class KQMediaWindow;

// The open media viewer windows, one per item id. Opening an id that is open only raises its
// window; closing one that is not open does nothing. Everything runs on the GUI thread except
// the two tests.
class KQMediaManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KQMediaManager)

public:
    static KQMediaManager &shared();

    // The post grid opens a post's files with openMixed() (its id, title and the first video
    // frame's pixel size as the hint) and closes a deleted post's window with close().
    // A size of 0 x 0 (or any size that is not finite and positive) gives no size: the window
    // works its size out from the item.
    void openPhotos(const QList<QUrl> &urls, const QString &title, const QUuid &id, const QSizeF &size = {0, 0});
    void openVideos(const QList<QUrl> &urls, const QString &title, const QUuid &id, const QSizeF &size = {0, 0});
    void openAudios(const QList<QUrl> &urls, const QString &title, const QUuid &id, const QSizeF &size = {0, 0});
    void openMixed(const QList<QUrl> &urls, const QString &title, const QUuid &id, const QSizeF &size = {0, 0});
    void close(const QUuid &id);
    void closeAll();

    [[nodiscard]] static bool isAnimatedImage(const QString &path);
    [[nodiscard]] static bool isVideo(const QUrl &url);

    [[nodiscard]] QList<KQMediaWindow *> windows() const { return m_windows; }
    [[nodiscard]] KQMediaWindow *window(const QUuid &id) const;

    // The content size a new window gets: the wanted size, else one derived from the item,
    // fitted to the screen.
    [[nodiscard]] static QSizeF contentSize(const KQMediaItem &item, const QSizeF &size, const QSizeF &screen);

Q_SIGNALS:
    void windowsChanged();

private:
    KQMediaManager() = default;
    bool raise(const QUuid &id);
    void openWindow(KQMediaItem item, const QSizeF &size);
    static void centerWindowIfUnplaced(KQMediaWindow *window);
    void cascade(KQMediaWindow *window);

    QList<KQMediaWindow *> m_windows;
};

} // namespace Vorlet::Media
