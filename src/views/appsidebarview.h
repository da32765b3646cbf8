#pragma once

#include "sidebarservices.h"

#include <QListWidget>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace Vorlet::Ipfs {
class IPFSState;
}

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {

class AppSidebarItemView;

// The list of own sites: rows dragged to a new place are moved through the store, which saves
// the order; the list itself moves nothing.
class SidebarSiteList final : public QListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarSiteList)
public:
    explicit SidebarSiteList(QWidget *parent = nullptr);

Q_SIGNALS:
    // Rows at `rows` are to go in front of the row `destination` (the count: to the end).
    void moveRequested(const QSet<int> &rows, int destination);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};

// The main window's first column: the own sites, the node's status bar with the new-site
// button, and the place where the store's alert and most of its sheets are presented.
class AppSidebarView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppSidebarView)
public:
    // Without a node state the bar says "Offline" until one is set.
    AppSidebarView(Store::VorletStore &store, Ipfs::IPFSState *ipfsState, SidebarServices services,
                   QWidget *parent = nullptr);

    // The local node whose state the bar shows.
    void setIpfsState(Ipfs::IPFSState *ipfsState);

    SidebarSiteList *list() const { return m_list; }
    AppSidebarItemView *row(int index) const;
    QWidget *statusBar() const { return m_statusBar; }
    QLabel *statusText() const { return m_statusText; }
    QToolButton *newSiteButton() const { return m_newSite; }
    SidebarServices &services() { return m_services; }
    // The context menu of the site at `index`, as the row's right click shows it.
    QMenu *makeMenu(int index, QWidget *parent);
    // While the sidebar is on screen the store checks the Stashery pins every minute and asks
    // for them every three; a test shortens the intervals.
    void setStasheryIntervals(int checkMs, int pinMs);
    bool stasheryTimersActive() const { return m_stasheryCheck.isActive() && m_stasheryPin.isActive(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void reload();
    // The row's height for its texts at the list's width.
    void fitRow(int index);
    void selectionFromStore();
    void selectionToStore();
    void updateStatus();
    void showStatusPopover();
    void showAlert();
    void showMenu(const QPoint &at);

    Store::VorletStore &m_store;
    QPointer<Ipfs::IPFSState> m_ipfsState;
    QList<QMetaObject::Connection> m_stateConnections;
    SidebarServices m_services;
    SidebarSiteList *m_list = nullptr;
    QWidget *m_statusBar = nullptr;
    QWidget *m_statusDot = nullptr;
    QLabel *m_statusText = nullptr;
    QWidget *m_spinner = nullptr;
    QToolButton *m_newSite = nullptr;
    QPointer<QWidget> m_popover;
    QTimer m_stasheryCheck;
    QTimer m_stasheryPin;
    bool m_reloading = false;
};

} // namespace Vorlet::Views
