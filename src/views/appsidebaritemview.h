#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace Vorlet::Views {

class ElidedLabel;
class AvatarView;
}

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {

class LoadingIndicatorView;

// One own site in the sidebar: its avatar at 24, its name, and the hourglass while it
// publishes, "Waiting" while its publish waits for the node, or the "Pinned with Stashery"
// mark while Stashery holds its current version. Under the name, while the site's last build or
// publish failed, the reason in a line or two of its own.
class AppSidebarItemView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppSidebarItemView)
public:
    AppSidebarItemView(Model::MyVorletModel *site, Store::VorletStore &store, QWidget *parent = nullptr);

    Model::MyVorletModel *site() const;
    QString name() const;
    LoadingIndicatorView *hourglass() const { return m_hourglass; }
    QLabel *pinnedMark() const { return m_pinned; }
    QLabel *waitingMark() const { return m_waiting; }
    // Shown while the site's last build or publish failed, with the reason; its tooltip holds
    // the whole reason.
    QLabel *failedMark() const { return m_failed; }
    // The row is the list's selection: its texts take the selection's colours.
    void setSelected(bool selected);
    // Taller while the reason shows: as many lines as it needs at that width.
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // The font of site names: a rounded display face where the desktop has one.
    static QFont nameFont(const QFont &base);
    // A reason as the row shows it: each file path in it cut to the file's name.
    static QString withoutPaths(const QString &reason);

Q_SIGNALS:
    // The reason line came or went: the row wants another height.
    void heightChanged();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void elideName();

    QPointer<Model::MyVorletModel> m_site;
    Store::VorletStore &m_store;
    AvatarView *m_avatar = nullptr;
    ElidedLabel *m_name = nullptr;
    QLabel *m_waiting = nullptr;
    QLabel *m_failed = nullptr;
    QLabel *m_pinned = nullptr;
    LoadingIndicatorView *m_hourglass = nullptr;
    bool m_selected = false;
};

} // namespace Vorlet::Views
