#pragma once

#include "kqmediaitem.h"

#include <QImage>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QMediaPlayer;
class QVariantAnimation;

namespace Vorlet::Media {

class KQMediaViewControlCloseView;
class KQMediaViewControlView;

// What fills a media viewer window: one page at a time of the item's files (a still or
// animated image, a video or audio player, or a notice for a file it cannot show), with page
// dots and the paging control over it when there are two or more pages, and the close control.
// Each new page's display size is worked out off the GUI thread and announced, so the window
// resizes itself. The view never starts playback.
class KQMediaView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KQMediaView)

public:
    enum class Layout { Mixed, Photo, Video, Audio, Placeholder };
    enum class PageKind { Image, Video, Audio, Other };

    explicit KQMediaView(KQMediaItem item, QWidget *parent = nullptr);

    [[nodiscard]] const KQMediaItem &item() const { return m_item; }
    [[nodiscard]] Layout layout() const { return m_layout; }
    [[nodiscard]] const QList<QUrl> &pages() const { return m_pages; }
    [[nodiscard]] int currentIndex() const { return m_currentIndex; }
    // Shows another page; an index outside the list changes nothing.
    void setCurrentIndex(int index);
    [[nodiscard]] QSizeF currentMinSize() const { return m_currentMinSize; }
    [[nodiscard]] double viewOpacity() const { return m_viewOpacity; }
    [[nodiscard]] const QImage &currentImage() const { return m_currentImage; }
    [[nodiscard]] QMediaPlayer *currentPlayer() const { return m_currentPlayer; }
    [[nodiscard]] QWidget *pageWidget() const { return m_page; }
    [[nodiscard]] KQMediaViewControlView *pagingControl() const { return m_paging; }
    [[nodiscard]] KQMediaViewControlCloseView *closeControl() const { return m_close; }
    [[nodiscard]] QList<QWidget *> dots() const;
    // The file the image menu acts on for the current page; nothing where the page has none.
    [[nodiscard]] std::optional<QUrl> imageMenuURL() const;

    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] static PageKind kindOf(const QUrl &url);

Q_SIGNALS:
    void currentIndexChanged(int index);
    void viewOpacityChanged(double opacity);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    [[nodiscard]] bool hasPage() const;
    [[nodiscard]] PageKind currentKind() const;
    void rebuildPage();
    [[nodiscard]] QWidget *imagePage(const QUrl &url);
    void dip();
    void undimLater();
    void layoutOverlays();
    void setViewOpacity(double opacity);
    void replacePlayer(const QUrl &url);
    void pausePlayer();
    void setMinSize(const QSizeF &size);
    void postSizeChanged();
    // Works out a size off the GUI thread after `delayMs`, then applies it here.
    void measureLater(int delayMs, std::function<std::optional<QSizeF>()> measure);
    void mixedPageChanged(int previous, int next);
    void photoPageChanged(int next);
    void videoPageChanged(int next);
    void audioPageChanged();

    KQMediaItem m_item;
    Layout m_layout = Layout::Placeholder;
    QList<QUrl> m_pages;
    int m_currentIndex = 0;
    QSizeF m_currentMinSize;
    QImage m_currentImage;
    QMediaPlayer *m_currentPlayer = nullptr;
    double m_viewOpacity = 1.0;
    bool m_controlsShown = false;

    QWidget *m_pageHost = nullptr;
    QWidget *m_page = nullptr;
    QGraphicsOpacityEffect *m_dimEffect = nullptr;
    QVariantAnimation *m_dimAnimation = nullptr;
    QWidget *m_dotRow = nullptr;
    KQMediaViewControlView *m_paging = nullptr;
    KQMediaViewControlCloseView *m_close = nullptr;
};

} // namespace Vorlet::Media
