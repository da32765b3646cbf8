/*
 * Lays out three panes, slides the side ones open and shut, and keeps the window's place. Both
 * toggles end a running slide, work out the target sizes, and then either set them at once or hand
 * them to slide(). The animation, the drag handler and finishSlide() share the slide's start and
 * target lists and the pane's lifted minimum, so each way out of a slide has to go through
 * endSlide(). restoreLayout() also installs the event filter that moves the window when it is
 * shown over another one.
 */
#include "threepanesplitter.h"

#include <QEvent>
#include <QFrame>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QVariantAnimation>

#include <algorithm>

namespace Vorlet::Views {

// The minimum widths are what a side pane opens to until it has been closed once from a width of
// its own.
ThreePaneSplitter::ThreePaneSplitter(QWidget *sidebar, QWidget *content, QWidget *inspector, QWidget *parent)
    : QSplitter(Qt::Horizontal, parent)
    , m_sidebarWidth(sidebar->minimumWidth())
    , m_inspectorWidth(inspector->minimumWidth())
{
    setHandleWidth(1);
    addWidget(sidebar);
    addWidget(content);
    addWidget(inspector);
    setCollapsible(1, false);
    setStretchFactor(1, 1);

    m_slide = new QVariantAnimation(this);
    m_slide->setDuration(slideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        // A value that changes while the animation is stopped must not move the panes, because the
        // lists may belong to an earlier slide.
        if (m_slide->state() != QAbstractAnimation::Running)
            return;
        const double t = value.toDouble();
        QList<int> panes = m_slideFrom;
        // Halfway from {200, 600, 250} to {0, 800, 250} the panes are {100, 700, 250}: what one
        // pane loses the content gains.
        for (qsizetype pane = 0; pane < panes.size(); ++pane)
            panes[pane] = qRound(m_slideFrom.at(pane) + (m_slideTo.at(pane) - m_slideFrom.at(pane)) * t);
        setSizes(panes);
    });
    // Only a slide that runs to its end comes here. One that is stopped early does not, which is
    // why the other two ways out call endSlide() themselves.
    connect(m_slide, &QAbstractAnimation::finished, this, [this] {
        endSlide();
        setSizes(m_slideTo);
    });
    // A divider dragged during a slide: the sliding pane is where it was going at once, the rest
    // where the hand put it.
    connect(this, &QSplitter::splitterMoved, this, [this] {
        // setSizes() does not emit splitterMoved, so the animation's own steps never end the slide
        // here.
        if (m_slide->state() != QAbstractAnimation::Running)
            return;
        m_slide->stop();
        endSlide();
        QList<int> panes = sizes();
        // The content takes up the difference. With the sidebar closing and the panes at {80, 670,
        // 300}, the result is {0, 750, 300}; with it opening to 200, the content gets 670 + 80 -
        // 200 = 550.
        panes[1] += panes.at(m_slidingPane) - m_slideTo.at(m_slidingPane);
        panes[m_slidingPane] = m_slideTo.at(m_slidingPane);
        setSizes(panes);
    });
}

void ThreePaneSplitter::toggleSidebar(bool animated)
{
    // A slide under way ends where it was going before the next change starts.
    finishSlide();
    QList<int> panes = sizes();
    const QList<int> from = panes;
    if (panes.at(0) > 0) {
        m_sidebarWidth = panes.at(0);
        panes[1] += panes.at(0);
        panes[0] = 0;
    } else {
        panes[0] = m_sidebarWidth;
        // Where the content stops at its minimum, the three sizes add up to more than the splitter
        // has, and setSizes() shares out the shortfall.
        panes[1] = qMax(widget(1)->minimumWidth(), panes.at(1) - m_sidebarWidth);
    }
    // A hidden splitter or unchanged sizes leave nothing to slide.
    if (!animated || !isVisible() || panes == from) {
        setSizes(panes);
        return;
    }
    slide(0, from, panes);
}

bool ThreePaneSplitter::isInspectorCollapsed() const
{
    if (isSliding())
        return m_slideTo.at(2) == 0;
    return sizes().at(2) == 0;
}

bool ThreePaneSplitter::isSliding() const
{
    return m_slide->state() == QAbstractAnimation::Running;
}

// An earlier slide must have ended before this is called, or the lifted minimum of 1 would be kept
// as the pane's own and put back for good.
void ThreePaneSplitter::slide(int pane, const QList<int> &from, const QList<int> &to)
{
    m_slidingPane = pane;
    m_slideFrom = from;
    m_slideTo = to;
    // Narrower than its minimum on the way, or the split would snap it shut or open at once.
    m_slidingMinimum = widget(pane)->minimumWidth();
    widget(pane)->setMinimumWidth(1);
    m_slide->start();
}

void ThreePaneSplitter::finishSlide()
{
    if (!isSliding())
        return;
    m_slide->stop();
    endSlide();
    setSizes(m_slideTo);
}

void ThreePaneSplitter::endSlide()
{
    widget(m_slidingPane)->setMinimumWidth(m_slidingMinimum);
}

void ThreePaneSplitter::setInspectorCollapsed(bool collapsed, bool animated)
{
    finishSlide();
    QList<int> panes = sizes();
    const QList<int> from = panes;
    // When the inspector is already in the wanted state neither branch applies, and its remembered
    // width is left alone.
    if (collapsed && panes.at(2) > 0) {
        m_inspectorWidth = panes.at(2);
        panes[1] += panes.at(2);
        panes[2] = 0;
    } else if (!collapsed && panes.at(2) == 0) {
        // With a remembered width of 300 and a minimum of 250, {200, 700, 0} becomes {200, 400,
        // 300}.
        panes[2] = qMax(widget(2)->minimumWidth(), m_inspectorWidth);
        panes[1] = qMax(widget(1)->minimumWidth(), panes.at(1) - panes.at(2));
    }
    if (!animated || !isVisible() || panes == from) {
        setSizes(panes);
        return;
    }
    slide(2, from, panes);
}

// Undoes the Base64 of saveLayout(). A missing key gives an empty array, which restoreLayout()
// takes as nothing stored.
static QByteArray stored(const QString &key)
{
    return QByteArray::fromBase64(QSettings().value(key).toString().toLatin1());
}

// The frames of the other open windows of three panes.
static QList<QRect> otherToolWindows(const QWidget *window)
{
    QList<QRect> others;
    for (const QWidget *other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() && other->findChild<ThreePaneSplitter *>())
            others.append(other->frameGeometry());
    }
    return others;
}

static qint64 area(const QRect &rect)
{
    // Rectangles that do not meet intersect in an empty one, which counts as 0. The cast comes
    // before the product so that it is worked out in 64 bits.
    return rect.isEmpty() ? 0 : qint64(rect.width()) * rect.height();
}

// How much of `others` a window at `frame` covers.
static qint64 covered(const QList<QRect> &others, const QRect &frame)
{
    qint64 total = 0;
    for (const QRect &other : others)
        total += area(other.intersected(frame));
    return total;
}

// Where a window of `size` opens: centred on the screen, unless another window of three panes
// is open there; then at the side of the screen where it covers the least of them.
static QPoint freePlace(const QList<QRect> &others, QSize size, const QRect &available)
{
    const QPoint centre = available.center() - QPoint(size.width() / 2, size.height() / 2);
    // QRect::right() is the last pixel inside, hence the + 1: on an area from 0 to 1919 a window
    // 800 wide goes to x 1120.
    const QList<QPoint> places{centre,
                               QPoint(available.left(), centre.y()),
                               QPoint(available.right() + 1 - size.width(), centre.y()),
                               QPoint(centre.x(), available.top()),
                               QPoint(centre.x(), available.bottom() + 1 - size.height())};
    QPoint best = centre;
    for (const QPoint &place : places) {
        // Only a strictly smaller overlap wins, so on a tie the earlier place stays, the centre
        // first of all.
        if (covered(others, QRect(place, size)) < covered(others, QRect(best, size)))
            best = place;
    }
    return best;
}

bool ThreePaneSplitter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched == window()) {
        QWidget *shown = window();
        const QList<QRect> others = otherToolWindows(shown);
        const QRect frame = shown->frameGeometry();
        bool overMost = false;
        // Over most means more than half of the smaller window. An 800 by 600 window sharing 500
        // by 500 with a larger one counts, since twice 250000 is more than 480000.
        for (const QRect &other : others)
            overMost = overMost || area(other.intersected(frame)) * 2 > std::min(area(other), area(frame));
        if (overMost && shown->screen()) {
            const QPoint place = freePlace(others, frame.size(), shown->screen()->availableGeometry());
            // The window stays put unless the new place covers less than the present one.
            if (covered(others, QRect(place, frame.size())) < covered(others, frame))
                shown->move(place);
        }
    }
    return QSplitter::eventFilter(watched, event);
}

void ThreePaneSplitter::restoreLayout(QWidget *window, const QString &frameKey, const QString &panesKey, QSize size)
{
    const QByteArray frame = stored(frameKey);
    if (frame.isEmpty() || !window->restoreGeometry(frame)) {
        window->resize(size);
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            window->move(freePlace(otherToolWindows(window), size, screen->availableGeometry()));
    }
    // The filter acts on show events, so a window already on screen is not checked until it is
    // next shown.
    window->installEventFilter(this);
    const QByteArray panes = stored(panesKey);
    if (panes.isEmpty() || !QSplitter::restoreState(panes))
        setSizes({widget(0)->minimumWidth(), widget(1)->minimumWidth(), widget(2)->minimumWidth()});
}

void ThreePaneSplitter::saveLayout(QWidget *window, const QString &frameKey, const QString &panesKey) const
{
    QSettings settings;
    settings.setValue(frameKey, QString::fromLatin1(window->saveGeometry().toBase64()));
    settings.setValue(panesKey, QString::fromLatin1(QSplitter::saveState().toBase64()));
}

QWidget *paneDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    // A plain frame line is drawn in the WindowText colour, so that role is the one to change.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Mid));
    line->setPalette(palette);
    return line;
}

QWidget *flexibleSpace(QWidget *parent)
{
    auto *space = new QWidget(parent);
    // The expanding horizontal policy makes the space take the spare width and push what follows
    // it to the far end.
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return space;
}

} // namespace Vorlet::Views
