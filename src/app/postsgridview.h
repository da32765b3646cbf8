#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QUuid>

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
}

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {
struct SidebarServices;
}

namespace Vorlet::App {

// The posts of one own site in their order, for the grid: the post and its grid picture.
class PostsModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostsModel)
public:
    explicit PostsModel(QObject *parent = nullptr);
    void setSite(Model::MyVorletModel *site);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Model::MyArticleModel *article(const QModelIndex &index) const;

private:
    // The site changed: the rows are made again when its list of posts is another.
    void siteChanged();
    void reload();
    // A post changed: its row is repainted with the next turn of the event loop, together with
    // the other posts changed meanwhile (a build changes a post several times at once).
    void articleChanged(Model::MyArticleModel *article);
    void repaintChanged();

    QPointer<Model::MyVorletModel> m_site;
    QList<QPointer<Model::MyArticleModel>> m_articles;
    QHash<const Model::MyArticleModel *, int> m_rows;
    QSet<int> m_changedRows;
    bool m_repaintQueued = false;
    // Grid pictures read once and read again when their post changed.
    mutable QHash<QUuid, QImage> m_gridImages;
    QMetaObject::Connection m_connection;
    QMetaObject::Connection m_articleConnection;
};

// The grid of post tiles: as many columns of 128 to 256 pixels as fit, 16 apart, 16 inside the
// edges. A click opens the post's files in the media viewer; the context menu is the post's.
class PostsGridView final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostsGridView)
public:
    PostsGridView(Store::VorletStore &store, Views::SidebarServices &services, QWidget *parent = nullptr);
    void setSite(Model::MyVorletModel *site);
    PostsModel *posts() const { return m_model; }
    // The context menu of the post at `row`.
    QMenu *makeMenu(int row, QWidget *parent);
    QWidget *menuAnchor() const { return m_menuAnchor; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutCells();
    void openMedia(const QModelIndex &index);
    void showMenu(const QPoint &at);

    Store::VorletStore &m_store;
    Views::SidebarServices &m_services;
    PostsModel *m_model = nullptr;
    // Laid over the post whose menu is open: what the menu's commands show (the share menu,
    // the delete question) opens at the post.
    QWidget *m_menuAnchor = nullptr;
};

} // namespace Vorlet::App
