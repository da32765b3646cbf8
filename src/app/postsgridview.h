#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QUuid>

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
}

namespace Vorlet::App {

// The posts of one own site in their order, for the grid: the title and the hero picture.
class PostsModel final : public QAbstractListModel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostsModel)
public:
    enum Role { ArticleRole = Qt::UserRole + 1, HeroRole };

    explicit PostsModel(QObject *parent = nullptr);
    void setSite(Model::MyVorletModel *site);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void reload();

    QPointer<Model::MyVorletModel> m_site;
    QList<QPointer<Model::MyArticleModel>> m_articles;
    mutable QHash<QUuid, QPixmap> m_heroes;
    QMetaObject::Connection m_connection;
};

// The grid of post cards: as many columns of 128 to 256 pixels as fit, 16 apart, 16 inside the
// edges. Cells are painted only when on screen.
class PostsGridView final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PostsGridView)
public:
    explicit PostsGridView(QWidget *parent = nullptr);
    void setSite(Model::MyVorletModel *site);
    PostsModel *posts() const { return m_model; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutCells();

    PostsModel *m_model = nullptr;
};

} // namespace Vorlet::App
