/*
 * Turns links clicked in article pages into selections in the store, or hands them to the desktop.
 * The two setters supply the own and followed sites that each lookup walks. openLink tries
 * takeInternalLink first, which resolves the address through findVorlet and checkArticleLink and
 * records what was handled in m_internalLinks; only what is not recorded there can go to
 * DesktopOpener. Store changes are not made during the call: they are queued on the model's event
 * loop, holding QPointers, so a site or article deleted in between is simply dropped.
 * ownArticleOfPage works the other way, from a loaded page's address to the own article it shows.
 */
#include "articlewebviewmodel.h"

#include <views/widgets/desktopopener.h>

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <store/followedvorlet.h>
#include <store/vorletstore.h>

#include <QDir>
#include <QLoggingCategory>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

static Q_LOGGING_CATEGORY(lcLinks, "VorletArticleWebViewModel")

static const QString vorletPrefix = u"vorlet://"_s;
// Compared as exact text before anything else, since the vorlet branch would otherwise take it for
// a site to follow. It is never recorded as internal, and openLink does not pass it on either,
// because its scheme is not one that leaves.
static const QString templateLink = u"vorlet://Template"_s;

// The path's last components as a file system path names them: a trailing "/" is no
// component, the root alone is "/", no path at all is empty. `drop` components are removed
// from the end first.
static QString lastPathComponent(const QString &path, int drop)
{
    // For "/lib/Public/S/A/" a drop of 0 gives "A", 1 gives "S" and 2 gives "Public".
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() > drop)
        return parts.at(parts.size() - 1 - drop);
    // Too few components: "/A" with a drop of 1 gives "/", while an address without a path gives
    // an empty string. checkArticleLink relies on the empty one to reach its host-only branch.
    return path.startsWith(u'/') ? u"/"_s : QString();
}

// Upper case because findArticle compares links as plain text, while QUuid writes lower case and
// QUrl lowers the case of a host.
static QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

ArticleWebViewModel::ArticleWebViewModel(Store::VorletStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
}

ArticleWebViewModel &ArticleWebViewModel::shared()
{
    // Built on first use and never deleted, so no destructor runs at program exit when the store
    // may already be gone.
    static ArticleWebViewModel *model = new ArticleWebViewModel(Store::VorletStore::shared());
    return *model;
}

void ArticleWebViewModel::setMyVorlets(const QList<Model::MyVorletModel *> &sites)
{
    m_myVorlets.clear();
    for (Model::MyVorletModel *site : sites)
        m_myVorlets.append(site);
}

void ArticleWebViewModel::setFollowingVorlets(const QList<FollowedSiteLinks> &sites)
{
    m_followingVorlets = sites;
}

// Works out each site's article links once, so that lookups only compare strings. The result is a
// snapshot: articles that a site gains later are not found until this is called again. A site
// without an article list is still entered and can be found by its own link. The pointers passed
// in must not be null.
void ArticleWebViewModel::setFollowingVorlets(const QList<Store::FollowedVorlet *> &sites)
{
    QList<FollowedSiteLinks> links;
    for (Store::FollowedVorlet *site : sites) {
        FollowedSiteLinks entry;
        entry.site = site;
        entry.link = site->link();
        for (Model::ArticleModel *article : site->articleList().value_or(QList<Model::ArticleModel *>()))
            entry.articles.append({article, site->articleLink(*article)});
        links.append(entry);
    }
    m_followingVorlets = links;
}

std::pair<Model::MyVorletModel *, Store::FollowedVorlet *> ArticleWebViewModel::findVorlet(const QString &link) const
{
    QString text = link.trimmed();
    if (text.startsWith(vorletPrefix))
        text = text.mid(vorletPrefix.size());
    Model::MyVorletModel *own = nullptr;
    for (const QPointer<Model::MyVorletModel> &site : m_myVorlets) {
        if (site && site->record().ipns == text) {
            own = site;
            break;
        }
    }
    Store::FollowedVorlet *followed = nullptr;
    for (const FollowedSiteLinks &site : m_followingVorlets) {
        if (site.site && site.link == text) {
            followed = site.site;
            break;
        }
    }
    return {own, followed};
}

// Own sites are searched before followed ones and the first match wins, so only one pair of the
// result, own or followed, is ever filled. The link has to match exactly, slashes included, as in
// "/U/".
LinkTarget ArticleWebViewModel::findArticle(const QString &articleLink) const
{
    for (const QPointer<Model::MyVorletModel> &site : m_myVorlets) {
        if (!site || !site->articles())
            continue;
        for (Model::MyArticleModel *article : *site->articles()) {
            if (article->link() == articleLink)
                return {site, nullptr, article, nullptr};
        }
    }
    for (const FollowedSiteLinks &site : m_followingVorlets) {
        if (!site.site)
            continue;
        for (const FollowedSiteLinks::Article &article : site.articles) {
            if (article.article && article.link == articleLink)
                return {nullptr, site.site, nullptr, article.article};
        }
    }
    return {};
}

// Judges an address by its last three path components, so it expects a folder address: a page file
// at the end would shift them all by one. The order of the branches matters, as the specific
// layouts come before the general lookup by host. A result may hold a site without an article, and
// callers have to check both.
LinkTarget ArticleWebViewModel::checkArticleLink(const QString &link) const
{
    qCDebug(lcLinks).noquote() << "checkArticleLink:" << link;
    const QUrl url(link);
    const QString path = url.path();
    const QString uuidString = lastPathComponent(path, 0);
    const QString idString = lastPathComponent(path, 1);
    const QString tagString = lastPathComponent(path, 2);
    qCDebug(lcLinks).noquote() << u"checkArticleLink: idString="_s + idString + u" uuidString="_s + uuidString
                                          + u" tagString="_s + tagString;
    const QString articleLink = u'/' + uuidString + u'/';
    const bool hasHost = !url.host().isEmpty();
    LinkTarget result;
    // For "/ipns/k1/U/" the site is k1 and the article link "/U/". An own site with that name
    // hides a followed one. If neither is known the result stays empty, even when some other site
    // has an article with that link.
    if (tagString == u"ipns"_s) {
        Model::MyVorletModel *own = nullptr;
        for (const QPointer<Model::MyVorletModel> &site : m_myVorlets) {
            if (site && site->record().ipns == idString) {
                own = site;
                break;
            }
        }
        if (own) {
            result.mySite = own;
            const LinkTarget found = findArticle(articleLink);
            result.myArticle = found.myArticle;
        } else {
            for (const FollowedSiteLinks &site : m_followingVorlets) {
                if (site.site && site.link == idString) {
                    result.followedSite = site.site;
                    break;
                }
            }
            if (result.followedSite) {
                for (const FollowedSiteLinks &site : m_followingVorlets) {
                    for (const FollowedSiteLinks::Article &article : site.articles) {
                        if (!result.followedArticle && article.article && article.link == articleLink)
                            result.followedArticle = article.article;
                    }
                }
            }
        }
    } else if (!uuidString.isEmpty() && tagString == u"Vorlet"_s && idString == u"Public"_s) {
        for (const QPointer<Model::MyVorletModel> &site : m_myVorlets) {
            if (site && site->idString() == uuidString) {
                result.mySite = site;
                break;
            }
        }
    } else if (!uuidString.isEmpty() && tagString == u"Public"_s) {
        // The article may be named by its link, its slug or its id. A match counts only in the
        // site whose id is the component before it, so the same slug in two sites leads to the
        // right one.
        for (const QPointer<Model::MyVorletModel> &site : m_myVorlets) {
            if (!site || !site->articles())
                continue;
            Model::MyArticleModel *match = nullptr;
            for (Model::MyArticleModel *article : *site->articles()) {
                const std::optional<QString> slug = article->slug();
                if (article->link() == articleLink || (slug && *slug == uuidString)
                    || article->idString() == uuidString) {
                    match = article;
                    break;
                }
            }
            if (match && site->idString() == idString) {
                result = {site, nullptr, match, nullptr};
                break;
            }
        }
    } else if (hasHost && !uuidString.isEmpty()) {
        // A gateway path /ipfs/<cid>/<item>, or any other address with a host: by the link.
        result = findArticle(articleLink);
    } else if (hasHost) {
        const QUuid id = QUuid::fromString(url.host());
        if (!id.isNull())
            result = findArticle(u'/' + uuidText(id) + u'/');
    }
    qCDebug(lcLinks).noquote() << u"checkArticleLink: myVorlet="_s
                                          + (result.mySite ? result.mySite->record().ipns : u"nil"_s)
                                          + u" myArticle="_s
                                          + (result.myArticle ? result.myArticle->title() : u"nil"_s)
                                          + u" followingArticle="_s
                                          + (result.followedArticle ? result.followedArticle->title() : u"nil"_s);
    return result;
}

// Every vorlet link except the template one counts as internal, even when nothing matches: it then
// becomes a request to follow. Any other link counts only when both a site and its article are
// found. The link is recorded at once, although the selection is still queued, because
// takeInternalLink reads the list right after this returns.
void ArticleWebViewModel::processPossibleInternalLink(const QString &link)
{
    qCDebug(lcLinks).noquote() << "processing possible internal link:" << link;
    bool internal = false;
    if (link == templateLink) {
        qCDebug(lcLinks).noquote() << "vorlet window group link:" << link << ", abort.";
    } else if (Model::URLUtils::isVorletLink(link)) {
        internal = true;
        const auto [own, followed] = findVorlet(link);
        if (own || followed) {
            selectSite(own, own ? nullptr : followed);
        } else {
            const LinkTarget target = checkArticleLink(link);
            if ((target.mySite && target.myArticle) || (target.followedSite && target.followedArticle))
                revealArticle(target, false);
            else if (target.mySite)
                selectSiteClearArticle(target.mySite);
            else
                followRequest(link);
        }
        m_internalLinks.append(link);
    } else {
        const LinkTarget target = checkArticleLink(link);
        if ((target.mySite && target.myArticle) || (target.followedSite && target.followedArticle)) {
            internal = true;
            revealArticle(target, false);
            m_internalLinks.append(link);
        } else if (target.mySite) {
            // The site is shown, and the page itself goes to the browser too.
            selectSiteClearArticle(target.mySite);
        }
    }
    qCDebug(lcLinks).noquote() << "possible link:" << link << "->" << (internal ? "true" : "false");
}

// Rewrites a file address whose last component is a uuid as a vorlet link without a path, which
// makes checkArticleLink search by id alone, wherever the file lies. Other file names are ignored
// here.
void ArticleWebViewModel::handleFileArticleLink(const QString &path)
{
    const QUuid id = QUuid::fromString(lastPathComponent(QUrl(path).path(), 0));
    if (id.isNull())
        return;
    const LinkTarget target = checkArticleLink(vorletPrefix + uuidText(id));
    if ((target.mySite && target.myArticle) || (target.followedSite && target.followedArticle))
        revealArticle(target, true);
}

bool ArticleWebViewModel::containsInternalLink(const QString &link) const
{
    return m_internalLinks.contains(link);
}

// QUrl keeps schemes in lower case, so "HTTPS" passes as well.
bool ArticleWebViewModel::leavesForDesktop(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s || scheme == u"mailto"_s);
}

// True means the link has been dealt with and must not be opened elsewhere. The answer comes from
// the recorded links, compared as exact text, so the same href has to be passed to both calls.
bool ArticleWebViewModel::takeInternalLink(const QString &href)
{
    if (href.isEmpty())
        return false;
    if (href.startsWith(u"file:///"_s))
        handleFileArticleLink(href);
    if (!QUrl(href).isValid())
        return false;
    processPossibleInternalLink(href);
    return containsInternalLink(href);
}

void ArticleWebViewModel::openLink(const QString &href)
{
    if (takeInternalLink(href))
        return;
    const QUrl url(href);
    if (href.isEmpty() || !url.isValid())
        return;
    // Only web and mail addresses leave: the desktop would start programs for other schemes.
    if (leavesForDesktop(url))
        DesktopOpener::open(url);
    else
        qCDebug(lcLinks).noquote() << "not opened:" << url.scheme() << "link";
}

// Cuts the page's address down to its article folder, so that the last three components are what
// checkArticleLink expects. Null means the page is not an own article.
Model::MyArticleModel *ArticleWebViewModel::ownArticleOfPage(const QUrl &pageUrl, const QString &libraryRoot,
                                                             const QString &gatewayHost) const
{
    QString folder;
    if (pageUrl.isLocalFile()) {
        // The closing slash keeps a sibling such as "PublicOld" from matching, and cleaning the
        // page's path first resolves any ".." before the prefix is compared.
        const QString publicRoot = QDir::cleanPath(libraryRoot + u"/Public"_s) + u'/';
        QString path = QDir::cleanPath(pageUrl.toLocalFile());
        if (!path.startsWith(publicRoot))
            return nullptr;
        // Public/<site>/<article>/<page file>: the folder two below "Public".
        const QStringList parts = path.mid(publicRoot.size()).split(u'/', Qt::SkipEmptyParts);
        if (parts.size() < 2)
            return nullptr;
        folder = publicRoot + parts.at(0) + u'/' + parts.at(1) + u'/';
    } else if ((pageUrl.scheme() == u"http"_s) && pageUrl.host() == gatewayHost) {
        const QStringList parts = pageUrl.path().split(u'/', Qt::SkipEmptyParts);
        if (parts.size() < 3 || parts.at(0) != u"ipns"_s)
            return nullptr;
        // Scheme, host and port are kept while query and fragment go: a page at
        // "/ipns/k1/U/index.html?x=1" gives the folder "/ipns/k1/U/" on the same host.
        folder = pageUrl.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) + u"/ipns/"_s
                 + parts.at(1) + u'/' + parts.at(2) + u'/';
    } else {
        return nullptr;
    }
    const QString link = pageUrl.isLocalFile() ? QUrl::fromLocalFile(folder).toString() : folder;
    // On an ipns address the site is found by name but the article among all own sites, so the two
    // can disagree; that is why the article's own site is compared with it.
    const LinkTarget target = checkArticleLink(link);
    // The page must be the article's own folder of the site it belongs to.
    if (!target.myArticle || target.myArticle->vorlet() != target.mySite)
        return nullptr;
    return target.myArticle;
}

void ArticleWebViewModel::selectSite(Model::MyVorletModel *mySite, Store::FollowedVorlet *followedSite)
{
    QPointer<Model::MyVorletModel> own = mySite;
    QPointer<Store::FollowedVorlet> followed = followedSite;
    QMetaObject::invokeMethod(
        this,
        [this, own, followed] {
            if (own)
                m_store.setSelectedView(Store::VorletDetailViewType::myVorlet(own));
            else if (followed)
                m_store.setSelectedView(Store::VorletDetailViewType::followingVorlet(followed));
        },
        Qt::QueuedConnection);
}

void ArticleWebViewModel::selectSiteClearArticle(Model::MyVorletModel *site)
{
    QPointer<Model::MyVorletModel> own = site;
    QMetaObject::invokeMethod(
        this,
        [this, own] {
            if (!own)
                return;
            m_store.setSelectedArticle(nullptr);
            m_store.setSelectedView(Store::VorletDetailViewType::myVorlet(own));
            m_store.refreshSelectedArticles();
        },
        Qt::QueuedConnection);
}

// Runs in two queued steps. An article already in the shown list keeps the current view, unless
// alwaysSelectSite is set; without any list it counts as not listed. The comparison uses equals,
// so a different object for the same article can match too.
void ArticleWebViewModel::revealArticle(const LinkTarget &target, bool alwaysSelectSite)
{
    QPointer<Model::MyVorletModel> own = target.mySite;
    QPointer<Store::FollowedVorlet> followed = target.followedSite;
    QPointer<Model::ArticleModel> article = target.myArticle ? static_cast<Model::ArticleModel *>(target.myArticle)
                                                             : target.followedArticle;
    QMetaObject::invokeMethod(
        this,
        [this, own, followed, article, alwaysSelectSite] {
            if (!article)
                return;
            bool listed = false;
            if (const auto &list = m_store.selectedArticleList()) {
                for (Model::ArticleModel *shown : *list)
                    listed = listed || (shown && shown->equals(*article));
            }
            // selectSite only queues its change, so the article has to be queued after it as well.
            // Events for one receiver run in the order posted, which puts the site first; setting
            // the article directly here would let the site's selection clear it.
            if (alwaysSelectSite || !listed)
                selectSite(own, followed);
            // The article after the site: the site's selection clears the selected article.
            QMetaObject::invokeMethod(
                this,
                [this, article] {
                    if (!article)
                        return;
                    m_store.setSelectedArticle(article);
                    m_store.refreshSelectedArticles();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

// The link is stored before the flag is raised, so it is already in place for whatever reacts to
// the flag.
void ArticleWebViewModel::followRequest(const QString &link)
{
    QMetaObject::invokeMethod(
        this,
        [this, link] {
            m_store.setFollowingVorletLink(link);
            m_store.setIsFollowingVorlet(true);
        },
        Qt::QueuedConnection);
}

} // namespace Vorlet::Views
