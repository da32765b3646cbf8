#pragma once

#include <store/shell/indicatortimer.h>

#include <QListWidget>
#include <QSet>
#include <QTimer>
#include <QUuid>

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

    // How often a shown list looks whether its folders are still there: one moved away or
    // replaced by a file is marked "Missing" on its row.
    static inline int presenceCheckMs = 1500;

Q_SIGNALS:
    // A folder went missing or came back.
    void presenceChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void reload();
    void fitNames();
    void showSelection();
    void updateBusyMarks();
    void checkPresence();
    void selectionMade();
    void contextMenuRequested(const QPoint &position);

    VorletPublishedServiceStore &m_store;
    Store::IndicatorTimer m_indicatorTimer;
    QTimer m_presenceCheck;
    QSet<QUuid> m_missing;
    bool m_reloading = false;
};

} // namespace Vorlet::Folders
