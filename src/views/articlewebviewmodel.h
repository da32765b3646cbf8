#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace Vorlet::Model {
class ArticleModel;
class MyArticleModel;
class MyVorletModel;
}

namespace Vorlet::Store {
class FollowedVorlet;
class VorletStore;
}

namespace Vorlet::Views {

// A followed site as the link model matches it: the text it was followed by (its IPNS name
// for an IPNS site) and the links of its articles.
struct FollowedSiteLinks
{
    struct Article
    {
        QPointer<Model::ArticleModel> article;
        QString link;
    };
    QPointer<Store::FollowedVorlet> site;
    QString link;
    QList<Article> articles;
};

// What a link points at in the library. Only these occur: nothing; an own site, with or
// without one of its articles; a followed site, with or without one of its articles.
struct LinkTarget
{
    Model::MyVorletModel *mySite = nullptr;
    Store::FollowedVorlet *followedSite = nullptr;
    Model::MyArticleModel *myArticle = nullptr;
    Model::ArticleModel *followedArticle = nullptr;
    bool isEmpty() const { return !mySite && !followedSite; }
};

// The one link model of the application's web views: finds the own or followed site or
// article behind a link, shows it in the main window through the store's selection (in
// queued steps, after the call returns), and remembers the links it took as internal. Only
// http, https and mailto links leave for the desktop's browser. GUI thread only.
class ArticleWebViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ArticleWebViewModel)
public:
    explicit ArticleWebViewModel(Store::VorletStore &store, QObject *parent = nullptr);

    // The application's instance, made with the shared store on first use.
    static ArticleWebViewModel &shared();

    void setMyVorlets(const QList<Model::MyVorletModel *> &sites);
    void setFollowingVorlets(const QList<FollowedSiteLinks> &sites);
    // The followed sites of the store, with the links their records give.
    void setFollowingVorlets(const QList<Store::FollowedVorlet *> &sites);

    // Own and followed site whose IPNS name or followed link is the link's text (after
    // "vorlet://"); exact, case-sensitive.
    std::pair<Model::MyVorletModel *, Store::FollowedVorlet *> findVorlet(const QString &link) const;
    // The site and article behind a gateway path, a library path on disk or a vorlet link.
    LinkTarget checkArticleLink(const QString &link) const;
    // Schedules the selection of what the link names; records it when it is shown inside.
    // Links are taken as text: a URL lowercases its host, and IPNS names are case-sensitive.
    void processPossibleInternalLink(const QString &link);
    // A file or folder named by an article's UUID: schedules that article's selection.
    void handleFileArticleLink(const QString &path);
    bool containsInternalLink(const QString &link) const;

    // The first steps of a chosen link: a file link names an article to select, then the link
    // model schedules what it names; true when the link is shown inside the main window.
    bool takeInternalLink(const QString &href);
    // The context menu's "open link": inside the main window when the link is internal, else
    // to the desktop's browser when it is http, https or mailto; anything else is dropped.
    void openLink(const QString &href);
    // The own article whose page this is: a page under "Public/<site>/<article>/" of the
    // library on disk, or under "/ipns/<own site>/<article>/" of the local gateway.
    Model::MyArticleModel *ownArticleOfPage(const QUrl &pageUrl, const QString &libraryRoot,
                                            const QString &gatewayHost = QStringLiteral("127.0.0.1")) const;

    // Which addresses the desktop may be handed.
    static bool leavesForDesktop(const QUrl &url);

    const QStringList &internalLinks() const { return m_internalLinks; }

private:
    LinkTarget findArticle(const QString &articleLink) const;
    void selectSite(Model::MyVorletModel *mySite, Store::FollowedVorlet *followedSite);
    void selectSiteClearArticle(Model::MyVorletModel *site);
    void revealArticle(const LinkTarget &target, bool alwaysSelectSite);
    void followRequest(const QString &link);

    Store::VorletStore &m_store;
    QList<QPointer<Model::MyVorletModel>> m_myVorlets;
    QList<FollowedSiteLinks> m_followingVorlets;
    QStringList m_internalLinks;
};

} // namespace Vorlet::Views
