#pragma once

#include "appcontentviewmodel.h"

#include <QWidget>

class QLabel;
class QMimeData;
class QPushButton;
class QStackedWidget;
class QToolBar;

namespace Vorlet::App {

class PostsGridView;
struct ShellServices;

// The right-hand column of the main window: the posts of the selected own site, the prompts
// ("Create First Site", the drop hint, "No Content"), the two floating notices, the toolbar's
// items and the drop of files that starts a post.
class AppContentView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppContentView)
public:
    AppContentView(Store::VorletStore &store, ShellServices &services, QWidget *parent = nullptr);

    AppContentViewModel &viewModel() { return m_model; }
    // Adds the column's items (Action menu, Show Info, Share Site, New Post) to the toolbar.
    void addToolBarItems(QToolBar *toolBar);

    QPushButton *createFirstSiteButton() const { return m_createFirstSite; }
    PostsGridView *grid() const { return m_grid; }
    QWidget *copiedNotice() const { return m_copiedNotice; }
    QWidget *progressNotice() const { return m_progressNotice; }
    QString visibleText() const; // the prompt shown, for tests
    // The drop of files that starts a post (the window's drop target calls these).
    bool canAcceptDrop(const QMimeData *data) const;
    bool performDrop(const QMimeData *data);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void showContent();
    void showNotice(QWidget *notice, bool visible);
    void placeNotices();
    void updateProgressNotice();
    void shareSite(QWidget *anchor);

    AppContentViewModel m_model;
    ShellServices &m_services;
    QStackedWidget *m_pages = nullptr;
    QPushButton *m_createFirstSite = nullptr;
    QLabel *m_learnMore = nullptr;
    QLabel *m_dropHint = nullptr;
    QLabel *m_noContent = nullptr;
    PostsGridView *m_grid = nullptr;
    QWidget *m_copiedNotice = nullptr;
    QWidget *m_progressNotice = nullptr;
    QLabel *m_progressSymbol = nullptr;
    QLabel *m_progressText = nullptr;
    QWidget *m_spinner = nullptr;
};

} // namespace Vorlet::App
