// The merge of fetched article records into a followed site, and the notice of new articles.
#include "followingvorletmodel.h"

#include "followingarticlemodel.h"
#include "followinglog.h"
#include "followingservices.h"
#include "tr.h"

#include <platform/debugprint.h>
#include <store/shell/fullappdelegate.h>

#include <QCoroTimer>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace Vorlet::Following {

using namespace Model;

// Cuts the records to the newest maxArticles without changing their incoming order: it sorts
// indexes by date, cuts, and sorts what is left back by index. With a limit of 2 and records dated
// day 1, day 3 and day 2, the indexes sort to 1, 2, 0, are cut to 1, 2, and records 1 and 2 are
// returned.
QList<PublicArticleModel> FollowingVorletModel::newestRecords(const QList<PublicArticleModel> &records)
{
    if (records.size() <= maxArticles)
        return records;
    QList<qsizetype> order(records.size());
    std::iota(order.begin(), order.end(), 0);
    // The sort is stable, so among records of the same date the earlier ones in the input survive
    // the cut.
    std::stable_sort(order.begin(), order.end(),
                     [&records](qsizetype a, qsizetype b) { return records.at(a).created > records.at(b).created; });
    order.resize(maxArticles);
    std::sort(order.begin(), order.end());
    QList<PublicArticleModel> newest;
    newest.reserve(maxArticles);
    for (const qsizetype index : std::as_const(order))
        newest.append(records.at(index));
    return newest;
}

// Takes the records by value, because the coroutine must own them while it waits for the
// summaries. The summaries are made for the bounded list, so that both lists share their indexes.
QCoro::Task<Result<>> FollowingVorletModel::mergeArticles(QList<PublicArticleModel> records, bool removeMissing)
{
    QPointer<FollowingVorletModel> self(this);
    const QList<PublicArticleModel> bounded = newestRecords(records);
    const QList<std::optional<QString>> summaries = co_await FollowingArticleModel::makeSummaries(bounded, vorletType());
    // The site may have been deleted during the wait; updateArticles() would then work on a dead
    // object.
    if (!self)
        co_return fail(ErrorCode::Cancelled, {});
    co_return updateArticles(bounded, removeMissing, &summaries);
}

// Beyond the newest maxArticles, the articles that are not starred go with their files.
static void keepNewest(QList<FollowingArticleModel *> &list)
{
    // The list must already be sorted newest first. With a limit of 3 and articles A, B, C, D
    // (starred), E, the first three stay by count, D stays for its star, and E goes.
    qsizetype kept = 0;
    for (auto it = list.begin(); it != list.end();) {
        FollowingArticleModel *article = *it;
        if (kept < FollowingVorletModel::maxArticles || article->article().starred) {
            ++kept;
            ++it;
            continue;
        }
        QFile::remove(article->path());
        // Only the file and the list entry go here. The object itself is deleted by setArticles(),
        // which compares the old list with the new one.
        it = list.erase(it);
    }
}

Result<> FollowingVorletModel::updateArticles(const QList<PublicArticleModel> &fetched, bool removeMissing,
                                              const QList<std::optional<QString>> *summaries)
{
    // For records that come through mergeArticles() this second cut changes nothing, since they
    // are already within the limit; it bounds the lists of direct callers.
    const QList<PublicArticleModel> records = newestRecords(fetched);
    // A summary is found by the index of its record, so a list of another length cannot be matched
    // and is dropped as a whole.
    if (summaries && summaries->size() != records.size())
        summaries = nullptr;
    QList<FollowingArticleModel *> list = m_articles.value_or(QList<FollowingArticleModel *>());
    // The two containers start with the same links, but only `known` shrinks. A link still in
    // knownLinks and gone from `known` therefore belongs to a stored article that this merge has
    // already refreshed.
    QSet<QString> knownLinks;
    QHash<QString, FollowingArticleModel *> known; // of two stored articles of one link, the later
    for (FollowingArticleModel *article : std::as_const(list)) {
        knownLinks.insert(article->link());
        known.insert(article->link(), article);
    }
    QList<FollowingArticleModel *> added;
    for (qsizetype index = 0; index < records.size(); ++index) {
        const PublicArticleModel &record = records.at(index);
        // Stored articles hold repaired links, so the fetched link has to be brought into the same
        // form before it is compared.
        const QString key = FollowingArticleModel::repairLink(record.link);
        if (knownLinks.contains(key)) {
            const auto match = known.find(key);
            if (match == known.end())
                continue; // an earlier record of this merge refreshed it
            FollowingArticleModel *article = *match;
            if (summaries)
                article->updateFromPublicArticle(record, summaries->at(index));
            else
                article->updateFromPublicArticle(record);
            // A failed write ends the merge before anything is removed. The list is still
            // published, because it may already hold new articles whose files were written in
            // earlier rounds.
            if (Result<> written = article->save(); !written) {
                setArticles(list);
                return written;
            }
            // What remains in `known` after the loop are stored articles that matched no fetched
            // record; removeMissing relies on that.
            known.erase(match);
            continue;
        }
        debugPrint(u"updateArticles: adding new article "_s + key);
        std::unique_ptr<FollowingArticleModel> article =
            summaries ? FollowingArticleModel::fromPublicArticle(record, this, summaries->at(index))
                      : FollowingArticleModel::fromPublicArticle(record, this);
        if (Result<> written = article->save(); !written) {
            setArticles(list);
            return written;
        }
        added.append(article.get());
        list.append(article.release());
    }
    // Must come before setArticles(), which deletes articles that keepNewest() took out, and some
    // of the added ones may be among them. The notice copies the texts it needs, so it holds no
    // article pointers afterwards.
    sendNotification(added);
    if (removeMissing) {
        const QList<FollowingArticleModel *> gone = known.values();
        for (FollowingArticleModel *article : gone) {
            list.removeAll(article);
            QFile::remove(article->path()); // a file that cannot go is left; the article goes all the same
        }
    }
    sortArticlesNewestFirst(list);
    keepNewest(list);
    setArticles(list);
    return {};
}

// Text for a desktop notice: no control characters, and in the body (which notification
// services may read as markup) the markup characters escaped, so that a remote title can
// neither format the notice nor make the service load a picture.
static QString noticeText(const QString &text, bool markup)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Line breaks and tabs are control characters too and vanish without a space in their
        // place: "A", a line break and "B" become "AB".
        if (c.category() == QChar::Other_Control)
            continue;
        if (markup && c == u'&')
            out += u"&amp;"_s;
        else if (markup && c == u'<')
            out += u"&lt;"_s;
        else if (markup && c == u'>')
            out += u"&gt;"_s;
        else
            out += c;
    }
    return out;
}

// The caller does not wait for this coroutine, so it takes the notice by value and touches no site
// or article, which may be gone when the delay ends.
static QCoro::Task<> postNotice(DesktopNotification notice, qsizetype count, int delayMs)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
    const FollowingServices &services = FollowingServices::current();
    // Starts out as a failure, so that an unset notify service ends up in the log like a refused
    // notice.
    Result<> sent = fail(ErrorCode::Unsupported, Tr::tr("No notification service is set up."));
    if (services.notify)
        sent = co_await services.notify(notice);
    if (sent)
        qCCritical(lcFollowingVorlet, "Sent notification: %lld new articles, request id: %s.", qlonglong(count),
                   qUtf8Printable(notice.identifier));
    else
        qCCritical(lcFollowingVorlet, "Cannot send user notifications for new articles: %s",
                   qUtf8Printable(sent.error().message));
}

void FollowingVorletModel::sendNotification(const QList<FollowingArticleModel *> &newArticles)
{
    if (newArticles.isEmpty())
        return;
    DesktopNotification notice;
    notice.title = noticeText(name(), false);
    // A single article is announced by its own title and id; from two on the notice carries the
    // count and the id of the site, and its category changes with it.
    if (newArticles.size() == 1) {
        notice.body = noticeText(newArticles.first()->title(), true);
        notice.identifier = newArticles.first()->idString();
        notice.category = Store::FullAppDelegate::readArticleCategory;
    } else {
        notice.body = Tr::tr("%1 new articles").arg(newArticles.size());
        notice.identifier = idString();
        notice.category = Store::FullAppDelegate::showVorletCategory;
    }
    postNotice(notice, newArticles.size(), FollowingServices::current().notificationDelayMs);
}

} // namespace Vorlet::Following
