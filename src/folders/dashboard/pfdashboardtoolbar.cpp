/*
 * Puts the dashboard's actions into the three sections that the base toolbar keeps for the
 * splitter's panes.
 */
#include "pfdashboardtoolbar.h"

#include <QAction>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;

PFDashboardToolbar::PFDashboardToolbar(QSplitter *splitter, bool inspectorSeparator, QWidget *parent)
    : PaneToolbar(splitter, inspectorSeparator,
                  {u"PublishedFoldersDashboardWindowToolbar"_s, QString::fromLatin1(sidebarSeparatorName),
                   QString::fromLatin1(inspectorSeparatorName)},
                  nullptr, parent)
{
}

QToolButton *PFDashboardToolbar::addItem(Place place, QAction *action)
{
    // Whatever belongs neither to the sidebar nor to the inspector goes into the content section.
    QWidget *in = place == Place::SidebarStart || place == Place::SidebarEnd ? sidebarSection()
        : place == Place::Inspector                                          ? inspectorSection()
                                                                             : contentSection();
    // Inspector names no side and counts as an end place, like SidebarEnd and ContentEnd.
    const bool atStart = place == Place::SidebarStart || place == Place::ContentStart;
    return addButton(in, atStart, action, action->text());
}

} // namespace Vorlet::Folders
