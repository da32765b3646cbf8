#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <utility>

namespace Vorlet::Render {

// Why a site's public folder is not what its library holds: the last build of a post that
// failed (and was not built since), the last render of the site's own pages that failed, or a
// build that the end of the process cut off. A site with a problem is not published until the
// builds that failed have gone through; the site's row shows the reason. GUI thread only.
class BuildProblems final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BuildProblems)
public:
    // A site's problems as they are kept across a restart.
    struct Record
    {
        QString render;
        QList<std::pair<QUuid, QString>> articles; // in the order they failed
        // A build of the site was under way: kept, it tells the next start that the process
        // ended before the build did.
        bool unfinished = false;
        bool operator==(const Record &) const = default;
    };

    // Counts a build of the site (a post's, a render, a rebuild, or a change that asks for them,
    // held until it has asked) as under way from its ask to its end. The first one of the site
    // marks the site's record at once, before the build writes anything; the mark goes when no
    // build of the site is left.
    class Underway final
    {
        Q_DISABLE_COPY_MOVE(Underway)
    public:
        explicit Underway(const QUuid &site);
        ~Underway();

    private:
        QUuid m_site;
    };

    static BuildProblems &shared();

    // The outcome of a post's build: an empty reason when it went through.
    void noteArticle(const QUuid &site, const QUuid &article, const QString &reason);
    // The outcome of the render of the site's own pages; `articles` are the posts the site has
    // now: the problems of posts it no longer has go.
    void noteRender(const QUuid &site, const QString &reason, const QSet<QUuid> &articles);
    // The site went: its problems go with it.
    void forget(const QUuid &site);

    // The reason, for the user: the render's, else the first post's that failed; empty without.
    [[nodiscard]] QString reason(const QUuid &site) const;
    // How many posts of the site failed to build.
    [[nodiscard]] int failedArticles(const QUuid &site) const;

    // The site's problems; empty without.
    [[nodiscard]] Record record(const QUuid &site) const;
    // The problems a site had when the program last ended, of the posts it still has: they stand
    // until the builds that failed go through. A build cut off then stands until the site is
    // rendered again. Only the first call for a site counts (the site's first load); gives
    // whether that build was cut off.
    bool restore(const QUuid &site, const Record &record, const QSet<QUuid> &articles);
    // The reason of a site whose last build the end of the process cut off.
    [[nodiscard]] static QString cutOffReason();

Q_SIGNALS:
    // The site's problems changed (its reason, or which posts failed and why).
    void changed(const QUuid &site);

private:
    BuildProblems() = default;

    struct Problems
    {
        QString render;
        QList<QUuid> order;              // the posts in the order they failed
        QHash<QUuid, QString> articles;
        bool cutOff = false; // restored: a build that an earlier process did not end
    };
    void buildStarted(const QUuid &site);
    void buildEnded(const QUuid &site);
    // Drops the site's entry when it holds no problem, and tells of a change from `before`.
    void settle(const QUuid &site, const Record &before);

    QHash<QUuid, Problems> m_sites;
    QHash<QUuid, int> m_underway; // builds under way of each site
    QSet<QUuid> m_restored;       // the sites whose kept problems were read
};

} // namespace Vorlet::Render
