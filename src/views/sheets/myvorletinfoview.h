#pragma once

#include "sitesheetservices.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace Vorlet::Model {
class MyVorletModel;
}
namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {

class ArtworkView;
class ElidedLabel;

// A small sheet about one own site, 320 points wide: its avatar (replaced or removed right
// there), name, description and last publication, its IPNS name and CID (each shortened to
// its line, with a button that copies it whole); Share, Publish, Edit and close.
class MyVorletInfoView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyVorletInfoView)
public:
    MyVorletInfoView(Model::MyVorletModel &site, Store::VorletStore &store, SiteSheetServices services,
                     QWidget *parent = nullptr);

    // "Never Published", or "Published " and how long ago.
    static QString statusText(const Model::MyVorletModel &site);
    // The link Share offers: "vorlet://" and the site's IPNS name.
    static QUrl shareLink(const Model::MyVorletModel &site);

    QLabel *statusLabel() const { return m_status; }
    QLabel *aboutLabel() const { return m_about; }
    ElidedLabel *ipnsLabel() const { return m_ipns; }
    ElidedLabel *cidLabel() const { return m_cid; }
    QToolButton *copyIpnsButton() const { return m_copyIpns; }
    QToolButton *copyCidButton() const { return m_copyCid; }
    QPushButton *shareButton() const { return m_share; }
    QPushButton *publishButton() const { return m_publish; }
    QPushButton *editButton() const { return m_edit; }
    QToolButton *closeButton() const { return m_close; }

    void publish();
    void edit();

Q_SIGNALS:
    void dismissRequested();

private:
    void refresh();

    QPointer<Model::MyVorletModel> m_site;
    QPointer<Store::VorletStore> m_store;
    SiteSheetServices m_services;
    ArtworkView *m_artwork;
    QLabel *m_status;
    QLabel *m_name;
    QLabel *m_about;
    ElidedLabel *m_ipns;
    ElidedLabel *m_cid;
    QToolButton *m_copyIpns;
    QToolButton *m_copyCid;
    QPushButton *m_share;
    QPushButton *m_publish;
    QPushButton *m_edit;
    QToolButton *m_close;
};

} // namespace Vorlet::Views
