// The central store's selection: the article list, title and subtitle made from it, the smart
// lists, the read mark of opened followed articles and the saved "lastSelectedView".

#include "vorletstore.h"

#include "followedvorlet.h"
#include <store/shell/keyboardshortcuthelper.h>

#include <model/articlemodel.h>
#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>

#include <QDateTime>
#include <QSettings>

#include <algorithm>

namespace Vorlet::Store {

using namespace Qt::StringLiterals;

// "ipns://" + the name's first 3 characters + "..." + its last 4; a short name overlaps.
static QString ipnsSubtitle(const QString &ipns)
{
    return u"ipns://"_s + ipns.left(3) + u"..."_s + ipns.right(4);
}

// A site without an article list and a site with an empty one both come out as an empty list here;
// a caller that must tell them apart tests articles() first, as refreshSelectedArticles does.
static QList<Model::ArticleModel *> ownArticles(const Model::MyVorletModel &site)
{
    QList<Model::ArticleModel *> list;
    if (const auto &articles = site.articles()) {
        list.reserve(articles->size());
        for (Model::MyArticleModel *article : *articles)
            list.append(article);
    }
    return list;
}

void VorletStore::setSelectedView(const std::optional<VorletDetailViewType> &view)
{
    // The old value is taken before the assignment so that selectedViewDidChange can compare.
    // selectedViewChanged goes out before the article list and titles are rebuilt, so its handlers
    // still see those of the old view.
    const std::optional<VorletDetailViewType> old = m_selectedView;
    m_selectedView = view;
    Q_EMIT selectedViewChanged();
    selectedViewDidChange(old);
}

void VorletStore::selectedViewDidChange(const std::optional<VorletDetailViewType> &old)
{
    // Choosing the same view again keeps the open article, the list and the saved setting as they
    // are.
    if (old == m_selectedView)
        return;
    // The list is replaced before the article is cleared, so whoever hears selectedArticleChanged
    // already finds the new view's list.
    refreshSelectedArticles();
    setSelectedArticle(nullptr);
    QSettings settings;
    if (m_selectedView)
        settings.setValue(lastSelectedViewKey, m_selectedView->description());
    else
        settings.remove(lastSelectedViewKey);

    // One turn later, with the selection as it is then: the menus' own site and the subtitle.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The view is read when the call runs, not when it is queued: if the selection changes
            // twice in one turn, both calls act on the last view.
            Model::MyVorletModel *site = m_selectedView ? m_selectedView->myVorletSite() : nullptr;
            if (site && m_selectedView->kind() == VorletDetailViewType::Kind::myVorlet) {
                KeyboardShortcutHelper::shared().setActiveMyVorlet(site);
                // This replaces the article count that refreshSelectedArticles set as the subtitle
                // a turn earlier.
                setNavigationSubtitle(ipnsSubtitle(site->record().ipns));
            } else {
                // Without this the shortcut helper would keep pointing at the site selected
                // before.
                KeyboardShortcutHelper::shared().setActiveMyVorlet(nullptr);
                setNavigationSubtitle(QString());
            }
        },
        Qt::QueuedConnection);
}

Model::ArticleModel *VorletStore::selectedArticle() const
{
    return m_selectedArticle;
}

void VorletStore::setSelectedArticle(Model::ArticleModel *article)
{
    Model::ArticleModel *old = m_selectedArticle;
    m_selectedArticle = article;
    Q_EMIT selectedArticleChanged();
    if (!old && !article)
        return;
    // Moving to an article equal to the old one does not mark it read again; the signal above has
    // gone out all the same.
    if (old && article && old->equals(*article))
        return;
    if (!article)
        return;
    // A followed article that is opened counts as read from now on.
    auto *site = qobject_cast<FollowedVorlet *>(article->parent());
    // The parent is the quick way to the site. An article parented elsewhere is looked up by
    // pointer in the followed sites and then the archived ones. One of the user's own articles is
    // found in neither, so nothing is marked.
    if (!site) {
        for (FollowedVorlet *candidate : followingVorlets() + followingArchivedVorlets()) {
            const auto articles = candidate->articleList();
            if (articles && articles->contains(article)) {
                site = candidate;
                break;
            }
        }
    }
    if (site)
        site->markRead(*article);
}

void VorletStore::setSelectedArticleList(const std::optional<QList<Model::ArticleModel *>> &list)
{
    m_selectedArticleList = list;
    Q_EMIT selectedArticleListChanged();
}

// Sets list, title and subtitle together from the current view. The list is nullopt when there is
// no view or its site has no list, while a smart list that finds nothing is an empty list.
void VorletStore::refreshSelectedArticles()
{
    const QString defaultTitle = isTindrelEdition() ? u"Tindrel"_s : u"Vorlet"_s;
    if (!m_selectedView) {
        setSelectedArticleList(std::nullopt);
        setNavigationTitle(defaultTitle);
        setNavigationSubtitle(QString());
        return;
    }
    switch (m_selectedView->kind()) {
    case VorletDetailViewType::Kind::myVorlet: {
        Model::MyVorletModel *site = m_selectedView->myVorletSite();
        // ownArticles would turn a missing list into an empty one, so the missing case is told
        // apart here.
        if (site && site->articles())
            setSelectedArticleList(ownArticles(*site));
        else
            setSelectedArticleList(std::nullopt);
        setNavigationTitle(site ? site->name() : defaultTitle);
        setNavigationSubtitle(site ? site->articleCountText() : QString());
        return;
    }
    case VorletDetailViewType::Kind::followingVorlet: {
        FollowedVorlet *site = m_selectedView->followingVorletSite();
        setSelectedArticleList(site ? site->articleList() : std::nullopt);
        setNavigationTitle(site ? site->name() : defaultTitle);
        setNavigationSubtitle(site ? site->navigationSubtitle() : QString());
        return;
    }
    case VorletDetailViewType::Kind::today:
        setSelectedArticleList(todayArticles());
        setNavigationTitle(u"Today"_s);
        // The count is read from the list set two lines above, so that call has to come first:
        // five articles give "5 fetched today". The other smart lists do the same.
        setNavigationSubtitle(QString::number(m_selectedArticleList->size()) + u" fetched today"_s);
        return;
    case VorletDetailViewType::Kind::unread:
        setSelectedArticleList(unreadArticles());
        setNavigationTitle(u"Unread"_s);
        setNavigationSubtitle(QString::number(m_selectedArticleList->size()) + u" unread"_s);
        return;
    case VorletDetailViewType::Kind::starred:
        setSelectedArticleList(starredArticles());
        setNavigationTitle(u"Starred"_s);
        setNavigationSubtitle(QString::number(m_selectedArticleList->size()) + u" starred"_s);
        return;
    }
}

void VorletStore::scheduleRefresh()
{
    // Further calls before the queued one runs are folded into it, so a burst of changes costs one
    // refresh.
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so a change arriving during the refresh queues another one.
            m_refreshScheduled = false;
            // Only when what is listed or its title changed (an article deleted or added, a
            // site renamed); other changes of a site leave the list and its subtitle alone.
            const std::optional<QList<Model::ArticleModel *>> previous = m_selectedArticleList;
            const QString title = m_navigationTitle;
            const QString subtitle = m_navigationSubtitle;
            // The setters would announce a change even where nothing differs, so signals are held
            // back until the comparison below. The earlier blocking state is put back, not simply
            // switched off.
            const bool wasBlocked = blockSignals(true);
            refreshSelectedArticles();
            blockSignals(wasBlocked);
            // The lists are compared by pointer and order: an article edited in place counts as
            // unchanged, one added, removed or moved does not.
            if (m_selectedArticleList == previous && m_navigationTitle == title) {
                // The refresh has overwritten the subtitle, for an own site with its article
                // count; the shortened IPNS name shown before is put back.
                m_navigationSubtitle = subtitle;
                return;
            }
            // These stand in for the signals held back above, and all three go out even if only
            // one value changed.
            Q_EMIT selectedArticleListChanged();
            Q_EMIT navigationTitleChanged();
            Q_EMIT navigationSubtitleChanged();
        },
        Qt::QueuedConnection);
}

// Articles of `sites` passing `keep`, in site order then article order.
template<typename Sites, typename Articles, typename Keep>
static void collect(QList<Model::ArticleModel *> &list, const Sites &sites, Articles articlesOf, Keep keep)
{
    for (auto *site : sites) {
        for (Model::ArticleModel *article : articlesOf(*site)) {
            if (keep(*article))
                list.append(article);
        }
    }
}

static QList<Model::ArticleModel *> followedArticles(const FollowedVorlet &site)
{
    return site.articleList().value_or(QList<Model::ArticleModel *>());
}

static void newestFirst(QList<Model::ArticleModel *> &list)
{
    // Articles created at the same moment keep the order in which they were collected.
    std::stable_sort(list.begin(), list.end(), [](const Model::ArticleModel *a, const Model::ArticleModel *b) {
        return a->created() > b->created();
    });
}

QList<Model::ArticleModel *> VorletStore::todayArticles() const
{
    // Taken once, so that all the articles are measured against the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto isToday = [&now](const Model::ArticleModel &article) {
        // "Today" is the last 24 hours, not the calendar day: an article 23 hours old (82'800'000
        // ms) is in, one 25 hours old (90'000'000 ms) is out. A creation time in the future gives
        // a negative span and is in too.
        return article.created().msecsTo(now) < 86'400'000;
    };
    QList<Model::ArticleModel *> list;
    collect(list, followingVorlets(), followedArticles, isToday);
    collect(list, myVorlets(), ownArticles, isToday);
    newestFirst(list);
    return list;
}

QList<Model::ArticleModel *> VorletStore::unreadArticles() const
{
    QList<Model::ArticleModel *> list;
    // Read dates are kept by the site, so each site is collected on its own with a test bound to
    // it. The user's own sites take no part.
    for (FollowedVorlet *site : followingVorlets()) {
        collect(list, QList<FollowedVorlet *>{site}, followedArticles,
                [site](const Model::ArticleModel &article) { return !site->readDate(article); });
    }
    newestFirst(list);
    return list;
}

QList<Model::ArticleModel *> VorletStore::starredArticles() const
{
    const auto isStarred = [](const Model::ArticleModel &article) { return article.starred().has_value(); };
    QList<Model::ArticleModel *> list;
    collect(list, followingVorlets(), followedArticles, isStarred);
    collect(list, myVorlets(), ownArticles, isStarred);
    std::stable_sort(list.begin(), list.end(), [](const Model::ArticleModel *a, const Model::ArticleModel *b) {
        // Dereferencing is allowed because only articles with a starred date were collected.
        return *a->starred() > *b->starred();
    });
    return list;
}

// Brings back the view saved by selectedViewDidChange. The site lists must be filled before this
// is called, or a saved site is not found.
void VorletStore::restoreSelection()
{
    const QVariant stored = QSettings().value(lastSelectedViewKey);
    // A missing key gives an invalid variant, which ends here as well.
    if (stored.typeId() != QMetaType::QString)
        return;
    const QString text = stored.toString();
    std::optional<VorletDetailViewType> view;
    if (text.startsWith(u"myVorlet:"_s)) {
        // 9 is the length of "myVorlet:", and the 16 below that of "followingVorlet:"; the rest of
        // the text is the site's id.
        const QUuid id = Model::JSONCoder::uuidFromString(text.mid(9));
        for (Model::MyVorletModel *site : std::as_const(myVorlets())) {
            // A null id matches no site, not even one whose own id is null.
            if (!id.isNull() && site->id() == id) {
                view = VorletDetailViewType::myVorlet(site);
                break;
            }
        }
    } else if (text.startsWith(u"followingVorlet:"_s)) {
        const QUuid id = Model::JSONCoder::uuidFromString(text.mid(16));
        for (FollowedVorlet *site : std::as_const(followingVorlets())) {
            if (!id.isNull() && site->id() == id) {
                view = VorletDetailViewType::followingVorlet(site);
                break;
            }
        }
    } else if (text == u"today"_s) {
        view = VorletDetailViewType::today();
    } else if (text == u"unread"_s) {
        view = VorletDetailViewType::unread();
    } else if (text == u"starred"_s) {
        view = VorletDetailViewType::starred();
    }
    // Unknown text or a site that is gone leaves the selection alone. Passing the empty view on
    // would remove the saved setting.
    if (view)
        setSelectedView(view);
}

} // namespace Vorlet::Store
