#pragma once

#include "tbtoolbar.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

class QAction;
class QActionGroup;
class QSplitter;

namespace Vorlet::Views {
class ThreePaneSplitter;
}

namespace Vorlet::Render {

class TemplateBrowserInspectorView;
class TemplateBrowserModel;
class TemplateBrowserSidebar;
class TemplatePreviewView;
class TemplateStore;

// The template browser: the library's templates on the left, the selected one previewed in the
// middle, its details on the right, and a toolbar to switch the preview mode, refresh it, open
// the template's folder and show or hide the side panes; the toolbar is made anew when the
// inspector shows or hides. Window frame, pane widths and the inspector's state are kept
// between openings.
class TBWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBWindow)
public:
    // Shows the one template browser of the application over the shared store, making it when
    // none is open; closing the window releases it. What the application's menu calls.
    static TBWindow *open();
    // The open browser, or nothing.
    static TBWindow *current();

    explicit TBWindow(TemplateStore &store, QWidget *parent = nullptr);
    ~TBWindow() override;

    TemplateBrowserModel &model() const { return *m_model; }
    TemplateBrowserSidebar *sidebar() const { return m_sidebar; }
    TemplatePreviewView *preview() const { return m_preview; }
    TemplateBrowserInspectorView *inspector() const { return m_inspector; }
    QSplitter *splitter() const;
    // The toolbar item of an identifier ("TemplateBrowserToolbarReloadItem", ...).
    QAction *toolbarItem(const QString &identifier) const;
    TBToolbar *toolbar() const { return m_toolbar; }

    void toggleSidebar();
    void toggleInspector();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupToolbar();
    void validateToolbar();
    void updateWindowTitles();
    void splitterMoved();
    void saveLayout();

    TemplateBrowserModel *m_model = nullptr;
    TemplateBrowserSidebar *m_sidebar = nullptr;
    TemplatePreviewView *m_preview = nullptr;
    TemplateBrowserInspectorView *m_inspector = nullptr;
    Views::ThreePaneSplitter *m_splitter = nullptr;
    QActionGroup *m_previewGroup = nullptr;
    QPointer<TBToolbar> m_toolbar;
    QTimer m_saveLayout;
    bool m_shown = false;
};

} // namespace Vorlet::Render
