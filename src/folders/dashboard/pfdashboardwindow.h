#pragma once

#include <QMainWindow>
#include <QPointer>

class QAction;
class QMenu;
class QSplitter;

namespace Vorlet::Views {
class ThreePaneSplitter;
}

namespace Vorlet::Folders {

struct VorletPublishedFolder;
class PFDashboardInspectorView;
class PFDashboardToolbar;
class PFDashboardSidebarView;
class PFDashboardView;
class VorletPublishedServiceStore;

// The Published Folders dashboard: the folders on the left, the selected one as published in
// the middle, its details on the right, and a toolbar to add folders, browse the preview, share
// the folder's address and act on it.
class PFDashboardWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PFDashboardWindow)
public:
    static constexpr auto inspectorCollapsedKey = "PublishedFoldersDashboardInspectorIsCollapsed";
    static constexpr auto windowFrameKey = "Published Folders Dashboard Window";
    static constexpr auto splitterStateKey = "PublishedFoldersDashboardContainerViewController";

    // Shows the application's one dashboard over the shared store, making it on first use;
    // what the window menu calls. A new window gives the store its dialogs and alerts when it has
    // none yet.
    static PFDashboardWindow *open();
    // The dialogs, alerts and desktop handoffs of the store, on this desktop.
    static void installDesktopHooks(VorletPublishedServiceStore &store);

    explicit PFDashboardWindow(VorletPublishedServiceStore &store, QWidget *parent = nullptr);
    ~PFDashboardWindow() override;

    PFDashboardSidebarView *sidebar() const { return m_sidebar; }
    PFDashboardView *preview() const { return m_preview; }
    PFDashboardInspectorView *inspector() const { return m_inspector; }
    QSplitter *splitter() const;
    QAction *toolbarItem(const QString &identifier) const;
    // The "More Actions" menu for the selected folder; nothing without one.
    QMenu *moreActionsMenu() const { return m_moreActions; }
    QMenu *shareMenu() const { return m_share; }
    QString subtitle() const { return m_subtitle; }
    // The toolbar now in the window; made anew when the inspector or the selection changes.
    PFDashboardToolbar *toolbar() const;

    void toggleInspector();

    static constexpr int inspectorCollapsedDelayMs = 50;
    static constexpr int inspectorExpandedDelayMs = 150;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Writes the inspector's new state and, a moment later, has the toolbar rebuilt; nothing
    // when it did not change.
    void inspectorMaybeToggled();
    void makeToolbarItems();
    void setupToolbar();
    void refreshToolbar();
    void applyWindowTitles(const QVariant &object);
    void notified(const QString &name, const QVariant &object);
    void toggleSidebar();
    void publishSelected(const VorletPublishedFolder &folder);

    VorletPublishedServiceStore &m_store;
    PFDashboardSidebarView *m_sidebar = nullptr;
    PFDashboardView *m_preview = nullptr;
    PFDashboardInspectorView *m_inspector = nullptr;
    Views::ThreePaneSplitter *m_splitter = nullptr;
    bool m_inspectorCollapsed = false; // as last written to the settings
    QMenu *m_moreActions = nullptr;
    QMenu *m_share = nullptr;
    QPointer<PFDashboardToolbar> m_toolbar;
    QString m_title;
    QString m_subtitle;
};

} // namespace Vorlet::Folders
