#include "postsgridview.h"

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <platform/poolwork.h>
#include <views/myarticlegridmenu.h>
#include <views/myarticlegridview.h>
#include <views/sidebarservices.h>

#include <QCache>
#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollBar>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

constexpr int minCell = Views::MyArticleGridView::minSide;
constexpr int maxCell = Views::MyArticleGridView::maxSide;
constexpr int cellSpacing = 16;

// A grid picture read from its file, scaled down to twice the largest cell. Pictures read before
// are kept while their file is the same one (its inode, size and change time), so switching back
// to a site shows its tiles without decoding them again; at most PictureBytes of them.
static QImage gridPicture(const QString &path)
{
    constexpr qsizetype PictureBytes = 48 << 20;
    struct Picture
    {
        struct stat state {};
        QImage image;
    };
    static QCache<QString, Picture> pictures(PictureBytes);
    struct stat state {};
    if (::stat(QFile::encodeName(path).constData(), &state) != 0)
        return {};
    if (const Picture *known = pictures.object(path)) {
        if (known->state.st_ino == state.st_ino && known->state.st_dev == state.st_dev
            && known->state.st_size == state.st_size && known->state.st_ctim.tv_sec == state.st_ctim.tv_sec
            && known->state.st_ctim.tv_nsec == state.st_ctim.tv_nsec)
            return known->image;
    }
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > maxCell * 2 || size.height() > maxCell * 2))
        reader.setScaledSize(size.scaled(maxCell * 2, maxCell * 2, Qt::KeepAspectRatioByExpanding));
    const QImage image = reader.read();
    pictures.insert(path, new Picture{state, image}, qMax<qsizetype>(1, image.sizeInBytes()));
    return image;
}

PostsModel::PostsModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // A build writes a post's grid picture anew, its record unchanged: the tile reads it again.
    connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this,
            [this](const QString &name, const QVariant &object) {
                if (name != Model::NotificationName::myArticleBuilt)
                    return;
                if (auto *article = qobject_cast<Model::MyArticleModel *>(object.value<QObject *>()))
                    articleChanged(article);
            });
}

void PostsModel::setSite(Model::MyVorletModel *site)
{
    // The content view shows the site again on each change of what it shows.
    if (site && site == m_site) {
        siteChanged();
        return;
    }
    disconnect(m_connection);
    disconnect(m_articleConnection);
    m_site = site;
    if (site) {
        m_connection = connect(site, &Model::MyVorletModel::changed, this, &PostsModel::siteChanged);
        // A post's own change (its pin, its grid picture) repaints its tile.
        m_articleConnection = connect(site, &Model::MyVorletModel::articleChanged, this, &PostsModel::articleChanged);
    }
    reload();
}

void PostsModel::siteChanged()
{
    const QList<Model::MyArticleModel *> *articles = m_site && m_site->articles() ? &*m_site->articles() : nullptr;
    const qsizetype count = articles ? articles->size() : 0;
    bool same = count == m_articles.size();
    for (qsizetype i = 0; same && i < count; ++i)
        same = articles->at(i) == m_articles.at(i).data();
    // The same posts: each repaints its own tile when it changes.
    if (!same)
        reload();
}

void PostsModel::reload()
{
    beginResetModel();
    m_articles.clear();
    m_rows.clear();
    m_changedRows.clear();
    m_gridImages.clear();
    if (m_site && m_site->articles()) {
        for (Model::MyArticleModel *article : *m_site->articles()) {
            m_rows.insert(article, int(m_articles.size()));
            m_articles.append(article);
        }
    }
    endResetModel();
}

void PostsModel::articleChanged(Model::MyArticleModel *article)
{
    const auto row = m_rows.constFind(article);
    if (row == m_rows.cend())
        return;
    m_gridImages.remove(article->id());
    m_changedRows.insert(*row);
    if (std::exchange(m_repaintQueued, true))
        return;
    QMetaObject::invokeMethod(this, &PostsModel::repaintChanged, Qt::QueuedConnection);
}

void PostsModel::repaintChanged()
{
    m_repaintQueued = false;
    const QSet<int> rows = std::exchange(m_changedRows, {});
    for (const int row : rows) {
        if (row < m_articles.size())
            Q_EMIT dataChanged(index(row), index(row));
    }
}

int PostsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_articles.size());
}

Model::MyArticleModel *PostsModel::article(const QModelIndex &index) const
{
    return index.isValid() && index.row() < m_articles.size() ? m_articles.at(index.row()).data() : nullptr;
}

QVariant PostsModel::data(const QModelIndex &index, int role) const
{
    Model::MyArticleModel *article = this->article(index);
    if (!article)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return article->title();
    case Views::MyArticleGridView::ArticleRole:
        return QVariant::fromValue(static_cast<QObject *>(article));
    case Views::MyArticleGridView::GridImageRole: {
        const auto cached = m_gridImages.constFind(article->id());
        if (cached != m_gridImages.constEnd())
            return *cached;
        // The picture tile only for a grid picture that is there and loads.
        QImage grid;
        if (article->hasHeroGrid()) {
            if (const std::optional<QString> path = article->publicFileURL(u"_grid.png"_s))
                grid = gridPicture(*path);
        }
        // A picture still being made is looked for again at the next paint.
        if (!grid.isNull() || !article->hasHeroGrid())
            m_gridImages.insert(article->id(), grid);
        return grid;
    }
    default:
        return {};
    }
}

PostsGridView::PostsGridView(Store::VorletStore &store, Views::SidebarServices &services, QWidget *parent)
    : QListView(parent)
    , m_store(store)
    , m_services(services)
    , m_model(new PostsModel(this))
{
    setModel(m_model);
    setItemDelegate(new Views::MyArticleGridView(this));
    setViewMode(QListView::IconMode);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSpacing(0);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::CustomContextMenu);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(u"QListView { background: transparent; }"_s);
    connect(this, &QListView::clicked, this, &PostsGridView::openMedia);
    connect(this, &QWidget::customContextMenuRequested, this, &PostsGridView::showMenu);
}

void PostsGridView::setSite(Model::MyVorletModel *site)
{
    m_model->setSite(site);
}

// The size of the video's first frame, as the site build saved it; nothing when it did not.
static QSize videoFrameSize(const QString &thumbnailPath)
{
    const QSize size = QImageReader(thumbnailPath).size();
    return size.isValid() ? size : QSize();
}

void PostsGridView::openMedia(const QModelIndex &index)
{
    Model::MyArticleModel *article = m_model->article(index);
    if (!article)
        return;
    const QStringList files = article->attachmentURLs();
    const QString title = article->title();
    const QUuid id = article->id();
    const std::optional<QString> videoName = article->videoFilename();
    const std::optional<QString> video = videoName ? article->publicFileURL(*videoName) : std::nullopt;
    const std::optional<QString> thumbnail = article->publicFileURL(u"_videoThumbnail.png"_s);
    if (!video || !thumbnail) {
        m_services.openMedia(files, title, id, QSize());
        return;
    }
    // The frame is read on a worker; the viewer opens back here.
    QPointer<PostsGridView> self = this;
    auto open = m_services.openMedia;
    QFutureWatcher<QSize> *watcher = new QFutureWatcher<QSize>(this);
    connect(watcher, &QFutureWatcher<QSize>::finished, this, [watcher, open, files, title, id] {
        open(files, title, id, watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(PoolWork::run(videoFrameSize, *thumbnail));
}

QMenu *PostsGridView::makeMenu(int row, QWidget *parent)
{
    Model::MyArticleModel *article = m_model->article(m_model->index(row));
    if (!article)
        return nullptr;
    if (!m_menuAnchor) {
        m_menuAnchor = new QWidget(viewport());
        m_menuAnchor->setObjectName(u"postMenuAnchor"_s);
        m_menuAnchor->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_menuAnchor->hide();
    }
    m_menuAnchor->setGeometry(visualRect(m_model->index(row)));
    auto *menu = new QMenu(parent);
    auto *actions = new Views::MyArticleGridMenu(article, m_store, m_services, menu);
    actions->fill(menu, m_menuAnchor);
    return menu;
}

void PostsGridView::showMenu(const QPoint &at)
{
    const QModelIndex index = indexAt(at);
    QMenu *menu = index.isValid() ? makeMenu(index.row(), this) : nullptr;
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(viewport()->mapToGlobal(at));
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
    const int cellHeight = cell;
    const int used = columns * (cell + cellSpacing);
    // It also wraps a row that would fill that room exactly: two pixels to spare.
    const int side = qMax(0, (width() - used) / 2 - 1);
    setViewportMargins(side, cellSpacing, qMax(0, width() - used - side - scrollBar - 2), cellSpacing / 2);
    setGridSize(QSize(cell + cellSpacing, cellHeight + cellSpacing));
    setIconSize(QSize(cell, cellHeight));
}

} // namespace Vorlet::App
