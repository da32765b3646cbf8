#include "postsgridview.h"

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <views/apppalette.h>

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

constexpr int minCell = 128;
constexpr int maxCell = 256;
constexpr int cellSpacing = 16;
constexpr int titleHeight = 48;

PostsModel::PostsModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void PostsModel::setSite(Model::MyVorletModel *site)
{
    disconnect(m_connection);
    m_site = site;
    if (site)
        m_connection = connect(site, &Model::MyVorletModel::changed, this, &PostsModel::reload);
    reload();
}

void PostsModel::reload()
{
    beginResetModel();
    m_articles.clear();
    if (m_site && m_site->articles()) {
        for (Model::MyArticleModel *article : *m_site->articles())
            m_articles.append(article);
    }
    endResetModel();
}

int PostsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_articles.size());
}

QVariant PostsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_articles.size())
        return {};
    const Model::MyArticleModel *article = m_articles.at(index.row());
    if (!article)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return article->title();
    case ArticleRole:
        return QVariant::fromValue(static_cast<QObject *>(const_cast<Model::MyArticleModel *>(article)));
    case HeroRole: {
        const auto cached = m_heroes.constFind(article->id());
        if (cached != m_heroes.constEnd())
            return *cached;
        QPixmap hero;
        if (const std::optional<QString> name = article->heroImageName()) {
            if (const std::optional<QString> path = article->publicFileURL(*name)) {
                QImageReader reader(*path);
                reader.setAutoTransform(true);
                const QSize size = reader.size();
                if (size.isValid())
                    reader.setScaledSize(size.scaled(maxCell * 2, maxCell * 2, Qt::KeepAspectRatioByExpanding));
                hero = QPixmap::fromImage(reader.read());
            }
        }
        m_heroes.insert(article->id(), hero);
        return hero;
    }
    default:
        return {};
    }
}

// One card: the hero picture (or the title's first letter on a tint) above the title.
class PostCardDelegate final : public QStyledItemDelegate
{
public:
    explicit PostCardDelegate(QListView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(card, 10, 10);
        const QPalette &palette = option.palette;
        painter->fillPath(shape, palette.color(QPalette::Window));
        const QRectF picture(card.left(), card.top(), card.width(), card.height() - titleHeight);
        painter->save();
        painter->setClipPath(shape);
        const QPixmap hero = index.data(PostsModel::HeroRole).value<QPixmap>();
        if (!hero.isNull()) {
            const QSizeF scaled = QSizeF(hero.size()).scaled(picture.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF source((scaled.width() - picture.width()) / 2 * hero.width() / scaled.width(),
                                (scaled.height() - picture.height()) / 2 * hero.height() / scaled.height(),
                                picture.width() * hero.width() / scaled.width(),
                                picture.height() * hero.height() / scaled.height());
            painter->drawPixmap(picture, hero, source);
        } else {
            QColor tint = palette.color(QPalette::Highlight);
            tint.setAlpha(Views::AppPalette::isDark() ? 70 : 40);
            painter->fillRect(picture, tint);
            QFont big = option.font;
            big.setPixelSize(int(picture.height() / 3));
            big.setBold(true);
            painter->setFont(big);
            painter->setPen(palette.color(QPalette::Highlight));
            const QString title = index.data(Qt::DisplayRole).toString();
            painter->drawText(picture, Qt::AlignCenter, title.isEmpty() ? u"·"_s : title.left(1).toUpper());
        }
        painter->restore();
        painter->setPen(QPen(Views::AppPalette::border(), 1));
        painter->drawPath(shape);
        if (option.state & QStyle::State_Selected) {
            painter->setPen(QPen(palette.color(QPalette::Highlight), 2));
            painter->drawPath(shape);
        }
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::Text));
        // Two lines of title at most; a longer one ends in an ellipsis.
        const QRectF titleArea(card.left() + 10, picture.bottom() + 6, card.width() - 20, titleHeight - 12);
        const QFontMetrics metrics(font);
        const QString title = index.data(Qt::DisplayRole).toString();
        QString shown = title;
        if (metrics.boundingRect(titleArea.toRect(), Qt::TextWordWrap, title).height() > titleArea.height()) {
            QString cut = title;
            while (!cut.isEmpty()
                   && metrics.boundingRect(titleArea.toRect(), Qt::TextWordWrap, cut + u"…"_s).height()
                          > titleArea.height())
                cut.chop(1);
            shown = cut.trimmed() + u"…"_s;
        }
        painter->setClipRect(titleArea);
        painter->drawText(titleArea, Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, shown);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return m_view->iconSize();
    }

private:
    QListView *m_view;
};

PostsGridView::PostsGridView(QWidget *parent)
    : QListView(parent)
    , m_model(new PostsModel(this))
{
    setModel(m_model);
    setItemDelegate(new PostCardDelegate(this));
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSpacing(0);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(u"QListView { background: transparent; }"_s);
}

void PostsGridView::setSite(Model::MyVorletModel *site)
{
    m_model->setSite(site);
}

void PostsGridView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    layoutCells();
}

void PostsGridView::layoutCells()
{
    // The grid is inset by 16 on every side and centred: as many columns of 128 to 256 as fit,
    // 16 apart. Each grid slot holds a cell and half the spacing on each side.
    // The list keeps room for its scroll bar when it lays out, shown or not.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int inside = width() - scrollBar - 2 * cellSpacing;
    const int columns = qMax(1, (inside + cellSpacing) / (minCell + cellSpacing));
    const int cell = qBound(minCell, (inside - (columns - 1) * cellSpacing) / columns, maxCell);
    const int cellHeight = cell * 3 / 4 + titleHeight;
    const int used = columns * (cell + cellSpacing);
    // It also wraps a row that would fill that room exactly: two pixels to spare.
    const int side = qMax(0, (width() - used) / 2 - 1);
    setViewportMargins(side, cellSpacing / 2, qMax(0, width() - used - side - scrollBar - 2), cellSpacing / 2);
    setGridSize(QSize(cell + cellSpacing, cellHeight + cellSpacing));
    setIconSize(QSize(cell, cellHeight));
}

} // namespace Vorlet::App
