/*
 * Shows one item's files a page at a time, the page widget in a host beneath dots, paging and
 * close controls. A page change goes through setCurrentIndex(): it updates the overlays, lets the
 * layout's handler load the image or player, then calls rebuildPage(), which reads m_currentImage
 * and m_currentPlayer, so that order must hold. Image and video sizes are measured on a pool
 * thread, and setMinSize() stores and posts the result. The short dimming between pictures runs
 * beside this, driven by an animation and a timer.
 */
#include "kqmediaview.h"

#include "imageoptionmenu.h"
#include "kqmediaplayerview.h"
#include "kqmediaviewcontrolcloseview.h"
#include "kqmediaviewcontrolview.h"
#include "kqmediaviewgifanimationview.h"
#include "kqmediaviewplaceholderview.h"
#include "kqmediaviewstaticview.h"
#include "kqmediaviewunsupportedview.h"
#include "mediakinds.h"
#include "medianotifications.h"
#include "mediasizes.h"

#include <model/notificationcenter.h>
#include <platform/debugprint.h>
#include <platform/poolwork.h>

#include <QContextMenuEvent>
#include <QFutureWatcher>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMediaPlayer>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace Vorlet::Media {

using namespace Qt::StringLiterals;

static constexpr double dimOpacity = 0.5;
static constexpr int dimMilliseconds = 125;
// Used twice: as the least time the dimming runs before it turns back, and as the delay before a
// picture that follows a picture is measured.
static constexpr int settleMilliseconds = 25;

namespace {

// One page dot: 8 points, white, opaque for the current page and half opaque otherwise.
class PageDot final : public QWidget
{
public:
    PageDot(int index, std::function<void(int)> choose, QWidget *parent)
        : QWidget(parent)
        , m_index(index)
        , m_choose(std::move(choose))
    {
        setFixedSize(8, 8);
        setCursor(Qt::PointingHandCursor);
    }
    void setColor(const QColor &color)
    {
        m_color = color;
        update();
    }
    void setCurrent(bool current)
    {
        m_current = current;
        // The property lets code that cannot name this local type read the state.
        setProperty("current", current);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = m_color;
        fill.setAlphaF(m_current ? 1.0 : 0.5);
        painter.setBrush(fill);
        painter.drawEllipse(rect());
    }
    // Accepting the press makes the dot receive the release as well; an ignored press would pass
    // on to the parent.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_choose(m_index);
    }

private:
    int m_index;
    std::function<void(int)> m_choose;
    QColor m_color = Qt::white;
    bool m_current = false;
};

} // namespace

// Turns the picture as its stored orientation asks and gives a null image when reading fails. It
// runs on the calling thread, so a large file holds up the page change; undimLater() allows for
// that.
static QImage loadImage(const QUrl &url)
{
    QImageReader reader(url.toLocalFile());
    reader.setAutoTransform(true);
    return reader.read();
}

// The first test that fits decides, so a file that passed two of them would count as the earlier
// kind.
KQMediaView::PageKind KQMediaView::kindOf(const QUrl &url)
{
    if (MediaKinds::isImage(url))
        return PageKind::Image;
    if (MediaKinds::isVideo(url))
        return PageKind::Video;
    if (MediaKinds::isAudio(url))
        return PageKind::Audio;
    return PageKind::Other;
}

KQMediaView::KQMediaView(KQMediaItem item, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_currentMinSize(MediaSizes::defaultMediaSize())
{
    setObjectName(u"KQMediaView"_s);
    // A list that is set wins even when it is empty, in the order mixed, photo, video, audio. The
    // pages are a copy, and the item keeps its own list.
    if (m_item.mixedURLs) {
        m_layout = Layout::Mixed;
        m_pages = *m_item.mixedURLs;
    } else if (m_item.photoURLs) {
        m_layout = Layout::Photo;
        m_pages = *m_item.photoURLs;
    } else if (m_item.videoURLs) {
        m_layout = Layout::Video;
        m_pages = *m_item.videoURLs;
    } else if (m_item.audioURLs) {
        m_layout = Layout::Audio;
        m_pages = *m_item.audioURLs;
    }

    m_pageHost = new QWidget(this);
    auto *hostLayout = new QVBoxLayout(m_pageHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    m_dimAnimation = new QVariantAnimation(this);
    m_dimAnimation->setDuration(dimMilliseconds);
    m_dimAnimation->setEasingCurve(QEasingCurve::Linear);
    connect(m_dimAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setViewOpacity(value.toDouble()); });

    // Returning here leaves the close control, paging control and dots unmade, which is why later
    // code tests each of them for null.
    if (m_layout == Layout::Placeholder) {
        rebuildPage();
        return;
    }
    // An empty list has no page to show: the notice and the close control, nothing else.
    if (hasPage()) {
        // The start steps: the first page's image or player.
        const PageKind kind = currentKind();
        // rebuildPage() reads the image or player but does not load it, so the first page's must
        // be in place before it is called below.
        if ((m_layout == Layout::Photo || (m_layout == Layout::Mixed && kind == PageKind::Image)))
            m_currentImage = loadImage(m_pages.at(0));
        if ((m_layout == Layout::Video || m_layout == Layout::Mixed) && kind == PageKind::Video)
            replacePlayer(m_pages.at(0));
    }
    if (m_pages.size() >= 2) {
        m_paging = new KQMediaViewControlView(m_item.id, int(m_pages.size()), this);
        connect(m_paging, &KQMediaViewControlView::indexRequested, this, &KQMediaView::setCurrentIndex);
        m_dotRow = new QWidget(this);
        auto *row = new QHBoxLayout(m_dotRow);
        row->setContentsMargins(0, 0, 0, 0);
        // Created in page order, which setCurrentIndex() relies on when it matches dot i to page
        // i.
        for (int i = 0; i < m_pages.size(); ++i)
            row->addWidget(new PageDot(i, [this](int index) { setCurrentIndex(index); }, m_dotRow));
    }
    m_close = new KQMediaViewControlCloseView(m_item.id, this);
    // Passes the index to the paging control and marks the first dot, which happens even when the
    // index is unchanged. With an empty list it does nothing.
    setCurrentIndex(0);
    rebuildPage(); // again, now with the overlays to lay out and colour
}

bool KQMediaView::hasPage() const
{
    return m_currentIndex >= 0 && m_currentIndex < m_pages.size();
}

// Outside the mixed layout the list decides and the file is not looked at: a text file in the
// photo list still counts as Image here, and imagePage() then shows the notice for it.
KQMediaView::PageKind KQMediaView::currentKind() const
{
    if (!hasPage())
        return PageKind::Other;
    const QUrl &url = m_pages.at(m_currentIndex);
    switch (m_layout) {
    case Layout::Mixed:
        return kindOf(url);
    case Layout::Photo:
        return PageKind::Image;
    case Layout::Video:
        return PageKind::Video;
    case Layout::Audio:
        return PageKind::Audio;
    case Layout::Placeholder:
        break;
    }
    return PageKind::Other;
}

// Children come in the order they were created. The row must hold nothing but PageDot widgets, as
// callers cast each entry to that type.
QList<QWidget *> KQMediaView::dots() const
{
    return m_dotRow ? m_dotRow->findChildren<QWidget *>(Qt::FindDirectChildrenOnly) : QList<QWidget *>{};
}

std::optional<QUrl> KQMediaView::imageMenuURL() const
{
    if (!hasPage())
        return std::nullopt;
    // In the photo layout every page has the menu, even one whose file cannot be read as a
    // picture.
    if (m_layout == Layout::Photo || (m_layout == Layout::Mixed && MediaKinds::isImage(m_pages.at(m_currentIndex))))
        return m_pages.at(m_currentIndex);
    return std::nullopt;
}

QSize KQMediaView::sizeHint() const
{
    return m_currentMinSize.toSize();
}

QWidget *KQMediaView::imagePage(const QUrl &url)
{
    // Both the kind and the content must fit: a file that counts as an image but has no readable
    // picture in it gets the notice.
    if (MediaKinds::isImage(url) && QImageReader(url.toLocalFile()).canRead()) {
        // Tested before the still view, which would show one picture. The animation view is given
        // the file itself and does not use m_currentImage.
        if (MediaKinds::isAnimatedImage(url.toLocalFile()))
            return new KQMediaViewGIFAnimationView(url, m_pageHost);
        auto *still = new KQMediaViewStaticView(m_pageHost);
        still->setImage(m_currentImage);
        return still;
    }
    return new KQMediaViewUnsupportedView(url, m_pageHost);
}

void KQMediaView::rebuildPage()
{
    // Hidden at once, because the old page stays in the host's layout until its deferred deletion
    // and would share the space with the new one.
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    if (m_layout == Layout::Placeholder) {
        m_page = new KQMediaViewPlaceholderView(std::nullopt, m_pageHost);
    } else if (!hasPage()) {
        m_page = new KQMediaViewPlaceholderView(std::nullopt, m_pageHost);
    } else {
        const QUrl &url = m_pages.at(m_currentIndex);
        switch (currentKind()) {
        case PageKind::Image:
            m_page = imagePage(url);
            break;
        case PageKind::Video:
            if (MediaKinds::isVideo(url) && m_currentPlayer)
                m_page = new KQMediaPlayerView(m_currentPlayer, m_pageHost);
            else
                m_page = new KQMediaViewUnsupportedView(url, m_pageHost);
            break;
        case PageKind::Audio:
            // An audio page makes its own player from the file, so m_currentPlayer plays no part
            // here.
            if (MediaKinds::isAudio(url))
                m_page = new KQMediaPlayerView(url, m_pageHost);
            else
                m_page = new KQMediaViewUnsupportedView(url, m_pageHost);
            break;
        case PageKind::Other:
            m_page = new KQMediaViewUnsupportedView(url, m_pageHost);
            break;
        }
    }
    m_pageHost->layout()->addWidget(m_page);
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_page->show();
    // Pictures and films sit on black, as in any viewer; notices on the window's colour.
    const bool onBlack = hasPage() && (qobject_cast<KQMediaViewStaticView *>(m_page)
                                       || qobject_cast<KQMediaViewGIFAnimationView *>(m_page)
                                       || (qobject_cast<KQMediaPlayerView *>(m_page) && currentKind() == PageKind::Video));
    // Starts from the view's own palette each time, so the normal colours return when a notice
    // follows a picture.
    QPalette backdrop = palette();
    if (onBlack) {
        // Light text on the black: the player's time and controls stay readable in both schemes.
        backdrop.setColor(QPalette::Window, Qt::black);
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            backdrop.setColor(role, QColor(0xeb, 0xeb, 0xf0));
        backdrop.setColor(QPalette::Button, QColor(0x2c, 0x2c, 0x2e));
    }
    m_pageHost->setPalette(backdrop);
    m_pageHost->setAutoFillBackground(true);
    // White dots on pictures; on a notice they take the text colour, so they still show.
    for (QWidget *dot : dots())
        static_cast<PageDot *>(dot)->setColor(onBlack ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    // Comes after the new page is in place, because the dots are moved according to that page's
    // control bar.
    layoutOverlays();
    if (m_dotRow)
        m_dotRow->raise();
    if (m_paging)
        m_paging->raise();
    // Raised last: the paging control spans the whole view and would otherwise lie over the close
    // control.
    if (m_close)
        m_close->raise();
}

void KQMediaView::setCurrentIndex(int index)
{
    // An index past either end is ignored, and with no pages every index is. The handlers can
    // therefore use at() without a check of their own.
    if (index < 0 || index >= m_pages.size())
        return;
    const int previous = m_currentIndex;
    const bool changed = index != previous;
    m_currentIndex = index;
    if (m_paging)
        m_paging->setCurrentIndex(index);
    const QList<QWidget *> pageDots = dots();
    for (int i = 0; i < pageDots.size(); ++i)
        static_cast<PageDot *>(pageDots.at(i))->setCurrent(i == index);
    // The constructor relies on the lines above running for an unchanged index. Loading,
    // rebuilding and the signal need a real change, so choosing the current dot does not restart a
    // film.
    if (!changed)
        return;
    switch (m_layout) {
    case Layout::Mixed:
        mixedPageChanged(previous, index);
        break;
    case Layout::Photo:
        photoPageChanged(index);
        break;
    case Layout::Video:
        videoPageChanged(index);
        break;
    case Layout::Audio:
        audioPageChanged();
        break;
    case Layout::Placeholder:
        break;
    }
    rebuildPage();
    // Sent last, so that listeners find the new page already built.
    Q_EMIT currentIndexChanged(index);
}

void KQMediaView::dip()
{
    // Made on demand, as setViewOpacity() removes the effect once the view is fully opaque. The
    // host takes ownership of it.
    if (!m_dimEffect) {
        m_dimEffect = new QGraphicsOpacityEffect(m_pageHost);
        m_pageHost->setGraphicsEffect(m_dimEffect);
    }
    m_dimAnimation->stop();
    // Starts from the opacity reached so far, so a second page change in the middle of a fade does
    // not make the brightness jump.
    m_dimAnimation->setStartValue(m_viewOpacity);
    m_dimAnimation->setEndValue(dimOpacity);
    m_dimAnimation->start();
    undimLater();
}

void KQMediaView::undimLater()
{
    // With the view as context the call is dropped if the view is destroyed first.
    QTimer::singleShot(settleMilliseconds, this, [this] {
        // A page that took long to load has not been drawn dimmed yet: give it its frame first.
        if (m_dimAnimation->state() == QAbstractAnimation::Running && m_dimAnimation->currentTime() < settleMilliseconds) {
            undimLater();
            return;
        }
        // The dimming is turned round long before its end: after 25 of its 125 ms, a dip from 1.0
        // towards 0.5 has reached about 0.9. The way back then takes the full 125 ms.
        m_dimAnimation->stop();
        m_dimAnimation->setStartValue(m_viewOpacity);
        m_dimAnimation->setEndValue(1.0);
        m_dimAnimation->start();
    });
}

void KQMediaView::setViewOpacity(double opacity)
{
    m_viewOpacity = opacity;
    // Sent whether or not an effect is there, so listeners can follow the whole fade.
    Q_EMIT viewOpacityChanged(opacity);
    if (!m_dimEffect)
        return;
    m_dimEffect->setOpacity(opacity);
    if (opacity >= 1.0) {
        // No effect while nothing is dimmed: players draw straight to the window.
        m_pageHost->setGraphicsEffect(nullptr);
        // Removing the effect from the widget has deleted it; the cleared pointer tells dip() to
        // make a new one.
        m_dimEffect = nullptr;
    }
}

void KQMediaView::replacePlayer(const QUrl &url)
{
    // Deletion is deferred, so without the pause the old film could be heard for a moment longer.
    pausePlayer();
    if (m_currentPlayer)
        m_currentPlayer->deleteLater();
    m_currentPlayer = KQMediaPlayerView::makePlayer(url, this);
}

void KQMediaView::pausePlayer()
{
    if (m_currentPlayer)
        m_currentPlayer->pause();
}

void KQMediaView::setMinSize(const QSizeF &size)
{
    m_currentMinSize = size;
    // sizeHint() returns this size, so a layout around the view has to be told to ask again.
    updateGeometry();
    postSizeChanged();
}

void KQMediaView::postSizeChanged()
{
    // The item's id goes into the notification, which keeps the views of different items apart.
    Model::NotificationCenter::instance().post(MediaNotifications::sizeChanged(m_item.id),
                                               QVariant::fromValue(m_currentMinSize));
}

// Runs `measure` on a pool thread and applies its result on the view's thread. `measure` must
// therefore hold copies of what it needs and not touch the view. The watcher is a child of the
// view, so a result that comes after the view is gone is dropped.
void KQMediaView::measureLater(int delayMs, std::function<std::optional<QSizeF>()> measure)
{
    auto *watcher = new QFutureWatcher<std::optional<QSizeF>>(this);
    // Connected before setFuture(), so a measurement that ends at once is not missed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        if (const std::optional<QSizeF> size = watcher->result())
            setMinSize(*size);
    });
    watcher->setFuture(PoolWork::run([delayMs, measure = std::move(measure)] {
        // The wait is spent on the pool thread, and the window stays responsive meanwhile.
        if (delayMs > 0)
            QThread::msleep(delayMs);
        return measure();
    }));
}

// The size of a video, or nothing after printing why it cannot be known.
static std::optional<QSizeF> measuredVideo(const QString &path, const std::optional<MediaSizes::Screen> &screen)
{
    const Result<QSizeF> size = MediaSizes::videoDisplaySize(path, screen);
    if (!size) {
        debugPrint(u"failed to calculate best video size: "_s + size.error().message);
        // Having no size makes measureLater() leave the view's current size as it is.
        return std::nullopt;
    }
    return *size;
}

void KQMediaView::mixedPageChanged(int previous, int next)
{
    // value() gives an empty URL for an index outside the list, where at() would assert.
    const QUrl oldUrl = m_pages.value(previous);
    const QUrl newUrl = m_pages.at(next);
    const PageKind oldKind = kindOf(oldUrl);
    const PageKind newKind = kindOf(newUrl);
    if (oldKind == PageKind::Image && newKind == PageKind::Image)
        dip();
    // Leaving a picture for another kind of page frees the loaded image. Between two pages that
    // are not pictures there is nothing to load or free.
    if (oldKind == PageKind::Image)
        m_currentImage = newKind == PageKind::Image ? loadImage(newUrl) : QImage();
    else if (newKind == PageKind::Image)
        m_currentImage = loadImage(newUrl);
    // Going from film to audio leaves the player in place but paused; the next video page replaces
    // it.
    if (oldKind == PageKind::Video)
        pausePlayer();
    if (newKind == PageKind::Video)
        replacePlayer(newUrl);
    // The screen is read here on the GUI thread and copied into the task.
    const std::optional<MediaSizes::Screen> screen = MediaSizes::primaryScreen();
    const QString path = newUrl.toLocalFile();
    switch (newKind) {
    case PageKind::Image:
        // The delay goes with the dip, which happens only between two pictures: the new size then
        // arrives once the dimming has begun. From any other page it is measured without waiting.
        measureLater(oldKind == PageKind::Image ? settleMilliseconds : 0,
                     [path, screen] { return std::optional(MediaSizes::imageDisplaySize(path, screen)); });
        break;
    case PageKind::Video:
        measureLater(0, [path, screen] { return measuredVideo(path, screen); });
        break;
    case PageKind::Audio:
        setMinSize(MediaSizes::audioMediaSize());
        break;
    // An unsupported file has no size of its own, so the view keeps the previous page's.
    case PageKind::Other:
        break;
    }
}

void KQMediaView::photoPageChanged(int next)
{
    // Started before the load, which may take long; undimLater() waits until the dimming has had
    // its time.
    dip();
    m_currentImage = loadImage(m_pages.at(next));
    const QString path = m_pages.at(next).toLocalFile();
    const std::optional<MediaSizes::Screen> screen = MediaSizes::primaryScreen();
    measureLater(settleMilliseconds, [path, screen] { return std::optional(MediaSizes::imageDisplaySize(path, screen)); });
}

void KQMediaView::videoPageChanged(int next)
{
    replacePlayer(m_pages.at(next));
    const QString path = m_pages.at(next).toLocalFile();
    const std::optional<MediaSizes::Screen> screen = MediaSizes::primaryScreen();
    measureLater(0, [path, screen] { return measuredVideo(path, screen); });
}

void KQMediaView::audioPageChanged()
{
    // Queued, so the size is posted after setCurrentIndex() has rebuilt the page and sent its
    // signal. The mixed layout sets the audio size directly, before both.
    QMetaObject::invokeMethod(this, [this] { setMinSize(MediaSizes::audioMediaSize()); }, Qt::QueuedConnection);
}

void KQMediaView::resizeEvent(QResizeEvent *)
{
    // The host is in no layout of the view's, so it has to follow the size by hand.
    m_pageHost->setGeometry(rect());
    layoutOverlays();
}

void KQMediaView::layoutOverlays()
{
    if (m_paging)
        m_paging->setGeometry(rect());
    if (m_dotRow) {
        // Above a player's control bar, not on it.
        const QWidget *bar = m_page ? m_page->findChild<QWidget *>(u"playerBar"_s) : nullptr;
        // The bar's size hint is used because a page just built has not been laid out and its
        // height is not settled yet.
        const int bottom = bar ? bar->sizeHint().height() : 0;
        m_dotRow->adjustSize();
        // In an 800 x 600 view, a row of 30 x 8 above a bar 32 high goes to x = 385 and y = 600 -
        // 32 - 10 - 8 = 550.
        m_dotRow->move((width() - m_dotRow->width()) / 2, height() - bottom - 10 - m_dotRow->height());
    }
    if (m_close)
        m_close->move(0, 0);
}

void KQMediaView::showEvent(QShowEvent *)
{
    // The controls are presented on the first showing only; hiding the view and showing it again
    // does not repeat it.
    if (m_controlsShown)
        return;
    m_controlsShown = true;
    if (m_close)
        m_close->showThenAutoHide();
    if (m_paging)
        m_paging->showThenAutoHide();
}

void KQMediaView::contextMenuEvent(QContextMenuEvent *event)
{
    const std::optional<QUrl> url = imageMenuURL();
    // make() would return a menu without items here, so none is opened.
    if (!url)
        return;
    QMenu *menu = ImageOptionMenu::make(url, this);
    // popup() returns at once while the menu is still open, so the menu has to delete itself when
    // it closes; otherwise each click would leave one behind as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace Vorlet::Media
