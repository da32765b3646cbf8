#pragma once

#include <store/shell/indicatortimer.h>

#include <QListWidget>

class QMenu;

namespace Vorlet::Folders {

struct VorletPublishedFolder;
class VorletPublishedServiceStore;

// The dashboard's folder list: one row per published folder, newest first, with the animated
// hourglass while it is being published (every row's steps on one clock); the selection is the store's. Each row's menu publishes,
// reveals, backs up the key of or removes that folder.
class PFDashboardSidebarView final : public QListWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PFDashboardSidebarView)
public:
    explicit PFDashboardSidebarView(VorletPublishedServiceStore &store, QWidget *parent = nullptr);
    ~PFDashboardSidebarView() override;

    QMenu *makeContextMenu(const VorletPublishedFolder &folder, QWidget *parent);

    // Asks first when the folder's key would be deleted; refuses while it is being published.
    void removeFolder(const VorletPublishedFolder &folder);

    // How the row asks before removing a published folder (tests answer themselves).
    std::function<bool(const QString &title, const QString &text)> confirm;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void reload();
    void fitNames();
    void showSelection();
    void updateBusyMarks();
    void selectionMade();
    void contextMenuRequested(const QPoint &position);

    VorletPublishedServiceStore &m_store;
    Store::IndicatorTimer m_indicatorTimer;
    bool m_reloading = false;
};

} // namespace Vorlet::Folders
