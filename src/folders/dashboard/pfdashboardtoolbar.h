#pragma once

#include <QPointer>
#include <QToolBar>

class QAction;
class QFrame;
class QHBoxLayout;
class QSplitter;
class QToolButton;

namespace Vorlet::Folders {

// The dashboard's toolbar laid out over its three panes: the sidebar's toggle and Add over the
// folder list, browsing and the folder's actions over the preview, the inspector's toggle over
// the inspector. Its separators stand on the split's dividers and follow them when a pane is
// dragged, toggled or the window resized; the one on the inspector's divider is there only when
// the toolbar is made with it.
class PFDashboardToolbar final : public QToolBar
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
    // Places the separators on the dividers again.
    void track();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    int dividerX(int index) const;

    QPointer<QSplitter> m_splitter;
    QWidget *m_row = nullptr;
    QWidget *m_sidebar = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_inspector = nullptr;
    QFrame *m_sidebarSeparator = nullptr;
    QFrame *m_inspectorSeparator = nullptr;
};

} // namespace Vorlet::Folders
