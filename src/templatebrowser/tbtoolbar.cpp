/*
 * Puts the template browser's actions where they belong on the toolbar: sidebar and inspector
 * buttons go to the base class's sections, while centred and content buttons, like the heading,
 * are handed to a TBToolbarContent that lays them out.
 */
#include "tbtoolbar.h"

#include "tbtoolbarcontent.h"

#include <QLabel>
#include <QToolButton>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

// The content widget made here is given to the base and fetched back through contentSection(),
// which is what the cast to TBToolbarContent relies on.
TBToolbar::TBToolbar(QSplitter *splitter, bool inspectorSeparator, QWidget *parent)
    : PaneToolbar(splitter, inspectorSeparator,
                  {u"TemplateBrowserWindowToolbar"_s, u"TemplateBrowserToolbarSidebarSeparatorItem"_s,
                   u"TemplateBrowserToolbarInspectorSeparatorItem"_s},
                  new TBToolbarContent, parent)
    , m_content(static_cast<TBToolbarContent *>(contentSection()))
{
}

QToolButton *TBToolbar::addItem(Place place, QAction *action, const QString &description)
{
    switch (place) {
    case Place::Sidebar:
        return addButton(sidebarSection(), true, action, description);
    case Place::Inspector:
        return addButton(inspectorSection(), false, action, description);
    case Place::Centred:
    case Place::Content:
        break;
    }
    // Only centred and content buttons get here; the other two places have returned above.
    QToolButton *button = makeButton(action, description);
    if (place == Place::Centred)
        m_content->addCentred(button);
    else
        m_content->addTrailing(button);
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

void TBToolbar::tracked()
{
    // The centred buttons follow the window's middle, so they may have to move even when the
    // content's own size has not changed.
    m_content->place();
}

} // namespace Vorlet::Render
