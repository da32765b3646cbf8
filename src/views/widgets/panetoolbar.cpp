/*
 * Keeps the sections of a toolbar as wide as the panes of a splitter, so that the separators
 * between them line up with the dividers. The constructor builds one row of sections and
 * separators and installs an event filter on the splitter and its handles. Filtered events, the
 * bar's own resize and show, and each added button lead to track(), which reads the handle
 * positions, fixes the section widths and then calls the tracked() hook.
 */
#include "panetoolbar.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QSplitter>
#include <QToolButton>

namespace Vorlet::Views {

static QFrame *trackingSeparator(const QString &identifier, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(identifier);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedWidth(1);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Mid));
    line->setPalette(palette);
    return line;
}

// A section of the row: its start items, the free room, its end items.
static QWidget *section(QWidget *parent)
{
    auto *widget = new QWidget(parent);
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(2);
    layout->addStretch(1);
    return widget;
}

// The splitter should already hold its panes, since the loop at the end watches the handles that
// exist at this moment. A given content widget is reparented into the row, which then owns it.
PaneToolbar::PaneToolbar(QSplitter *splitter, bool inspectorSeparator, const Names &names, QWidget *content,
                         QWidget *parent)
    : QToolBar(parent)
    , m_splitter(splitter)
{
    setObjectName(names.toolbar);
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setContextMenuPolicy(Qt::PreventContextMenu);
    setIconSize(QSize(18, 18));
    // The row reaches from edge to edge, so its separators can stand on the dividers.
    setContentsMargins(0, 0, 0, 0);
    if (layout())
        layout()->setContentsMargins(0, 0, 0, 0);

    m_row = new QWidget(this);
    m_row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = section(m_row);
    row->addWidget(m_sidebar);
    m_sidebarSeparator = trackingSeparator(names.sidebarSeparator, m_row);
    row->addWidget(m_sidebarSeparator);
    m_content = content ? content : section(m_row);
    m_content->setParent(m_row);
    // The stretch goes to the last part whose width track() leaves free: the content without an
    // inspector separator, the inspector with one.
    row->addWidget(m_content, inspectorSeparator ? 0 : 1);
    if (inspectorSeparator) {
        m_inspectorSeparator = trackingSeparator(names.inspectorSeparator, m_row);
        row->addWidget(m_inspectorSeparator);
    }
    m_inspector = section(m_row);
    row->addWidget(m_inspector, inspectorSeparator ? 1 : 0);
    addWidget(m_row);

    if (m_splitter) {
        m_splitter->installEventFilter(this);
        // Handle 0 stands before the first pane and is never shown, so the dividers start at 1.
        for (int index = 1; index < m_splitter->count(); ++index)
            m_splitter->handle(index)->installEventFilter(this);
    }
}

QToolButton *PaneToolbar::makeButton(QAction *action, const QString &description) const
{
    auto *button = new QToolButton;
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setIconSize(iconSize());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleName(description);
    if (action->menu())
        button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

QToolButton *PaneToolbar::addButton(QWidget *section, bool atStart, QAction *action, const QString &description)
{
    QToolButton *button = makeButton(action, description);
    // The cast and the loop below rely on the layout that section() makes: a QHBoxLayout holding
    // one stretch. Another kind of widget must not be passed here.
    auto *layout = static_cast<QHBoxLayout *>(section->layout());
    // The free room stays between the start items and the end items.
    int room = 0;
    // The stretch is the first item without a widget. With two start items it sits at index 2, so
    // a new start button goes in at 2, just before it, while an end button goes after the last
    // item.
    while (layout->itemAt(room)->widget())
        ++room;
    layout->insertWidget(atStart ? room : layout->count(), button);
    track();
    return button;
}

// Where the divider before pane `index` stands, in the row's coordinates.
int PaneToolbar::dividerX(int index) const
{
    if (!m_splitter || index >= m_splitter->count())
        return m_row->width();
    const QWidget *handle = m_splitter->handle(index);
    // The handle and the row have different parents, so the position is carried over through
    // global coordinates.
    return m_row->mapFromGlobal(handle->mapToGlobal(QPoint(0, 0))).x();
}

void PaneToolbar::track()
{
    // A hidden row has no settled geometry to measure; showEvent() calls again once the bar is
    // shown.
    if (!m_splitter || !m_row->isVisible())
        return;
    // A section never gets narrower than its items need. With a minimum of 120, a divider at 200
    // gives a width of 200, and a divider at 50 gives 120, leaving the separator to the right of
    // the divider.
    const int sidebarWidth = qMax(m_sidebar->minimumSizeHint().width(), dividerX(1));
    m_sidebar->setFixedWidth(sidebarWidth);
    if (m_inspectorSeparator) {
        const int contentStart = sidebarWidth + m_sidebarSeparator->width();
        // With the content starting at 201 and needing 300, a divider at 700 gives a content width
        // of 499; a divider at 400 is overruled by 501, which gives 300.
        const int inspectorStart = qMax(m_content->minimumSizeHint().width() + contentStart, dividerX(2));
        m_content->setFixedWidth(inspectorStart - contentStart);
    }
    tracked();
}

bool PaneToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show
        || event->type() == QEvent::Hide)
        track();
    // The event is only observed: passing it on lets the splitter and its handles still handle it.
    return QToolBar::eventFilter(watched, event);
}

void PaneToolbar::resizeEvent(QResizeEvent *event)
{
    QToolBar::resizeEvent(event);
    track();
}

void PaneToolbar::showEvent(QShowEvent *event)
{
    QToolBar::showEvent(event);
    track();
}

} // namespace Vorlet::Views
