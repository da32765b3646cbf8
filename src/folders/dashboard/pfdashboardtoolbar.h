#pragma once

#include <views/widgets/panetoolbar.h>

class QAction;
class QSplitter;
class QToolButton;

namespace Vorlet::Folders {

// The dashboard's toolbar over its three panes: the sidebar's toggle and Add over the folder
// list, browsing and the folder's actions over the preview, the inspector's toggle over the
// inspector.
class PFDashboardToolbar final : public Views::PaneToolbar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PFDashboardToolbar)
public:
    // Each section has items at its start and at its end, with the free room between them.
    enum class Place { SidebarStart, SidebarEnd, ContentStart, ContentEnd, Inspector };

    static constexpr auto sidebarSeparatorName = "PublishedFoldersDashboardToolbarSidebarSeparatorItem";
    static constexpr auto inspectorSeparatorName = "PublishedFoldersDashboardToolbarInspectorSeparatorItem";

    PFDashboardToolbar(QSplitter *splitter, bool inspectorSeparator, QWidget *parent = nullptr);

    // A button for the action at its place, in the order added.
    QToolButton *addItem(Place place, QAction *action);
};

} // namespace Vorlet::Folders
