#pragma once

#include <views/widgets/listbadgeview.h>

#include <QCache>
#include <QImage>
#include <QList>
#include <QStyledItemDelegate>

namespace Vorlet::Model {
class MyArticleModel;
}

namespace Vorlet::Views {

// One cell of the post grid: the post's grid picture ("_grid.png") with its badges when it
// has one that loads, else its title on a plain tile; both rounded by 8 with a thin outline
// and a soft shadow. The grid's model gives the post (ArticleRole) and the picture (GridImageRole).
class MyArticleGridView final : public QStyledItemDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MyArticleGridView)
public:
    static constexpr int minSide = 128;
    static constexpr int maxSide = 256;
    enum Role { ArticleRole = Qt::UserRole + 1, GridImageRole };

    explicit MyArticleGridView(QObject *parent = nullptr);

    // The badges of a post's picture tile, in the order they are drawn: at most one format
    // badge (GIF before MP4 before PDF), the pin, and the group mark for two files or more.
    static QList<ListBadgeView::Kind> badges(const Model::MyArticleModel &article);
    // What a tile without a picture shows: the title; without one, the start of the post's
    // text; without that, "Untitled".
    static QString shownTitle(const Model::MyArticleModel &article);
    // The title tile's text as it shows: three lines at most, the last one cut with an ellipsis.
    static QStringList titleLines(const QString &title, const QFont &font, qreal width);
    static QFont titleFont(const QFont &base);

    // Paints one tile into `rect` (the grid's cell, and the screenshots).
    static void paintTile(QPainter &painter, const QRectF &rect, const Model::MyArticleModel &article,
                          const QImage &gridImage, const QFont &font, bool selected);

    // Draws the tile as painted before when nothing it shows has changed: a tile is drawn once
    // into a picture of its own (its curves, shadow and scaled picture are most of a grid's paint),
    // and a repaint, a scroll back or a switch back to the site copies that picture.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    // Painted tiles under all that they show; at most TileBytes of them.
    static constexpr qsizetype TileBytes = 32 << 20;
    mutable QCache<QByteArray, QImage> m_tiles{TileBytes};
};

} // namespace Vorlet::Views
