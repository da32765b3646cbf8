#include "tbtoolbar.h"

#include "tbtoolbarcontent.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QToolButton>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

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

static QHBoxLayout *rowLayout(QWidget *section)
{
    auto *layout = new QHBoxLayout(section);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(2);
    return layout;
}

TBToolbar::TBToolbar(QSplitter *splitter, bool inspectorSeparator, QWidget *parent)
    : QToolBar(parent)
    , m_splitter(splitter)
{
    setObjectName(u"TemplateBrowserWindowToolbar"_s);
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

    m_sidebarSection = new QWidget(m_row);
    m_sidebarLayout = rowLayout(m_sidebarSection);
    m_sidebarLayout->addStretch(1);
    row->addWidget(m_sidebarSection);
    m_sidebarSeparator = trackingSeparator(u"TemplateBrowserToolbarSidebarSeparatorItem"_s, m_row);
    row->addWidget(m_sidebarSeparator);

    m_content = new TBToolbarContent(m_row);
    row->addWidget(m_content, inspectorSeparator ? 0 : 1);
    if (inspectorSeparator) {
        m_inspectorSeparator = trackingSeparator(u"TemplateBrowserToolbarInspectorSeparatorItem"_s, m_row);
        row->addWidget(m_inspectorSeparator);
    }

    m_inspectorSection = new QWidget(m_row);
    m_inspectorLayout = rowLayout(m_inspectorSection);
    m_inspectorLayout->addStretch(1);
    row->addWidget(m_inspectorSection, inspectorSeparator ? 1 : 0);
    addWidget(m_row);

    if (m_splitter) {
        m_splitter->installEventFilter(this);
        for (int index = 1; index < m_splitter->count(); ++index)
            m_splitter->handle(index)->installEventFilter(this);
    }
}

QToolButton *TBToolbar::addItem(Place place, QAction *action, const QString &description)
{
    auto *button = new QToolButton;
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setIconSize(iconSize());
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::TabFocus);
    button->setAccessibleName(description);
    switch (place) {
    case Place::Sidebar:
        m_sidebarLayout->insertWidget(m_sidebarLayout->count() - 1, button);
        break;
    case Place::Centred:
        m_content->addCentred(button);
        break;
    case Place::Content:
        m_content->addTrailing(button);
        break;
    case Place::Inspector:
        m_inspectorLayout->addWidget(button);
        break;
    }
    track();
    return button;
}

void TBToolbar::setCentredGroup(const QString &identifier, const QString &label, const QString &toolTip)
{
    QWidget *group = m_content->centredGroup();
    group->setObjectName(identifier);
    group->setAccessibleName(label);
    group->setToolTip(toolTip);
}

void TBToolbar::setHeading(const QString &title, const QString &subtitle)
{
    m_content->setHeading(title, subtitle);
}

QLabel *TBToolbar::titleLabel() const
{
    return m_content->titleLabel();
}

QLabel *TBToolbar::subtitleLabel() const
{
    return m_content->subtitleLabel();
}

// Where the divider before pane `index` stands, in the row's coordinates.
int TBToolbar::dividerX(int index) const
{
    if (!m_splitter || index >= m_splitter->count())
        return m_row->width();
    const QWidget *handle = m_splitter->handle(index);
    return m_row->mapFromGlobal(handle->mapToGlobal(QPoint(0, 0))).x();
}

void TBToolbar::track()
{
    if (!m_splitter || !m_row->isVisible())
        return;
    const int sidebarWidth = qMax(m_sidebarSection->minimumSizeHint().width(), dividerX(1));
    m_sidebarSection->setFixedWidth(sidebarWidth);
    if (m_inspectorSeparator) {
        const int contentStart = sidebarWidth + m_sidebarSeparator->width();
        const int inspectorStart = qMax(m_content->minimumSizeHint().width() + contentStart, dividerX(2));
        m_content->setFixedWidth(inspectorStart - contentStart);
    }
    m_content->place();
}

bool TBToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show
        || event->type() == QEvent::Hide)
        track();
    return QToolBar::eventFilter(watched, event);
}

void TBToolbar::resizeEvent(QResizeEvent *event)
{
    QToolBar::resizeEvent(event);
    track();
}

void TBToolbar::showEvent(QShowEvent *event)
{
    QToolBar::showEvent(event);
    track();
}

} // namespace Vorlet::Render
