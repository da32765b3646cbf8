/*
 * Makes, reads, writes and orders the articles of a site, flips their to-do items and fetches a
 * new post through a public gateway ahead of its readers. composeMyArticle() and loadMyArticle()
 * build the model in a unique_ptr, tie it to its site and release it, so the caller takes over a
 * raw pointer. toggleToDo() changes the text in memory, saves it and then starts a build that
 * nobody waits for. The prewarm is a chain of coroutines that hold the article by QPointer, since
 * it can be deleted while they are suspended, and that stop when the program quits.
 */
#include "myarticlelifecycle.h"

#include <publish/debugline.h>
#include <publish/httpexchange.h>
#include "todotoggle.h"

#include <model/urlutils.h>
#include <model/jsoncoder.h>
#include <model/myvorletmodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

namespace Vorlet::Publish {

Result<MyArticleModel *> composeMyArticle(MyVorletModel &site, const QString &title,
                                          const QString &content,
                                          const std::optional<QString> &summary,
                                          const std::optional<QString> &link,
                                          const QDateTime &created)
{
    MyArticleRecord record;
    record.article.id = QUuid::createUuid();
    record.article.title = title;
    record.article.content = content;
    record.article.created = created;
    // Only an absent link gets the default; a link given as an empty string is kept as it is.
    record.own.link = link.value_or(u'/' + JSONCoder::encodeUuid(record.article.id) + u'/');
    record.own.summary = summary;
    auto article = std::make_unique<MyArticleModel>(record);
    article->setVorlet(&site);
    if (!Vorlet::Model::URLUtils::makeFolder(article->publicBasePath()))
        return fail(VorletError::PersistenceError, ErrorCode::Io,
                    u"The folder of the new article could not be made."_s, article->publicBasePath());
    // From here the caller owns the article; on the failure above the unique_ptr has deleted it.
    return article.release();
}

Result<MyArticleModel *> loadMyArticle(const QString &path, MyVorletModel &site,
                                       const ArticleDraftLoader &loadDraft)
{
    const QFileInfo file(path);
    // completeBaseName() cuts off the last suffix only: "<id>.json" gives the id, but
    // "<id>.old.json" gives "<id>.old".
    const QUuid fileId = JSONCoder::uuidFromString(file.completeBaseName());
    if (fileId.isNull())
        return fail(VorletError::PersistenceError, ErrorCode::Invalid,
                    u"The file is not an article record."_s, path);
    Result<MyArticleRecord> record = loadMyArticleRecord(path);
    if (!record)
        return fail(record.error());
    // Without this check, a record file copied under a second id would load as a second article
    // with the first one's id.
    if (record->article.id != fileId)
        return fail(VorletError::PersistenceError, ErrorCode::Invalid,
                    u"The article record does not belong to its file."_s, path);
    // The text and its HTML are read again from the record when something asks for them.
    auto article = std::make_unique<MyArticleModel>(std::move(*record), MyArticleModel::Body::InRecord);
    article->setVorlet(&site);
    const QString draftFolder = site.articleDraftsPath() + u'/' + article->idString();
    // The loader is tested first because calling an empty std::function throws. A draft that fails
    // to load is passed over without a message, and the article still loads.
    if (loadDraft && QFileInfo::exists(draftFolder)) {
        if (Result<QObject *> draft = loadDraft(draftFolder, *article); draft)
            article->setDraft(*draft);
    }
    // The flag comes from the file on disk, not from the record; prewarmArticle() reads it to
    // decide whether to ask for the grid.
    if (QFileInfo::exists(article->publicBasePath() + u"/_grid.png"_s))
        article->setHasHeroGrid(true);
    return article.release();
}

// The record is taken before the body is checked: a loaded article reads its text when something
// asks for it, so a failed read may not show until then. Writing after such a failure would
// replace the stored record with one that lacks its text.
Result<> saveMyArticle(const MyArticleModel &article)
{
    const MyArticleRecord record = article.record();
    if (article.isBodyMissing())
        return fail(VorletError::PersistenceError, ErrorCode::Io,
                    u"The article's text could not be read from its record, so it was not saved."_s,
                    article.path());
    Result<> saved = saveMyArticleRecord(record, article.path());
    // The article is told that its text is stored only after the write succeeded.
    if (saved)
        article.bodySaved();
    return saved;
}

// Equal dates give false in both directions, as std::stable_sort needs. Example: articles pinned
// on 3 May and 1 May come in that order, and an unpinned one created on 5 May follows both,
// although it is newer.
bool isOrderedBefore(const MyArticleModel *a, const MyArticleModel *b)
{
    const std::optional<QDateTime> pinnedA = a->pinned();
    const std::optional<QDateTime> pinnedB = b->pinned();
    if (pinnedA && !pinnedB)
        return true;
    if (!pinnedA && pinnedB)
        return false;
    if (pinnedA && pinnedB)
        return *pinnedA > *pinnedB;
    return a->created() > b->created();
}

// Articles that compare equal keep the order they came in, which in loadMyVorlet() is the order of
// their file names.
void sortMyArticles(QList<MyArticleModel *> &articles)
{
    std::stable_sort(articles.begin(), articles.end(), isOrderedBefore);
}

// Started without being awaited. The builder is taken by value so that it lives in the coroutine's
// frame until the build ends, and the pages are told to reload only when the build succeeded.
static QCoro::Task<> buildAfterToggle(QPointer<MyArticleModel> article, ArticleBuild build)
{
    if (!build || !article)
        co_return;
    const Result<> built = co_await build(article.data());
    if (built)
        NotificationCenter::instance().post(NotificationName::loadArticle);
}

void toggleToDo(MyArticleModel *article, const QString &itemId, ArticleBuild build)
{
    const ToDoToggle toggle = toggleToDoItem(article->content(), itemId);
    if (toggle.outcome == ToDoToggle::Outcome::Ignored)
        return;
    if (toggle.outcome == ToDoToggle::Outcome::NotFound) {
        printDebugLine(u"TODO item not found for "_s + article->title());
        return;
    }
    // The model changes before the save. If the save then fails, the flipped text stays in memory
    // and no build starts.
    article->updateArticle([&](ArticleFields &fields) { fields.content = toggle.content; });
    if (const Result<> saved = saveMyArticle(*article); !saved) {
        printDebugLine(u"TODO item toggled but failed to save for "_s + article->title() + u": "_s
                       + saved.error().message);
        return;
    }
    buildAfterToggle(QPointer<MyArticleModel>(article), std::move(build)); // runs on
    printDebugLine(u"TODO item toggled and saved for "_s + article->title());
}

// The site's name for a message; the site may be gone while the background fetches run.
static QString siteName(const QPointer<MyArticleModel> &article)
{
    return article && article->vorlet() ? article->vorlet()->name() : QString();
}

// Joins the two as plain text and adds no slash: "/x/" and "a.png" give "/x/a.png", but "/x" would
// give "/xa.png", so the base must end in a slash. setPath() takes decoded text, so a "%" in a
// file name stands for itself.
static QUrl appended(const QUrl &base, const QString &name)
{
    QUrl url = base;
    url.setPath(base.path() + name);
    return url;
}

// False when the program quits, and nothing more should be fetched.
static QCoro::Task<bool> fetchForPrewarm(QPointer<MyArticleModel> article, QUrl url, QString kind)
{
    printDebugLine(u"About to prewarm "_s + siteName(article) + kind + u": "_s + url.toString());
    // Named first: g++ 12 may destroy a temporary inside a co_await expression twice.
    const QNetworkRequest request = prewarmRequest(url);
    const HttpExchange reply = co_await fetchUntilQuit(request);
    if (reply.endedByQuit)
        printDebugLine(u"Stopped prewarming "_s + siteName(article) + u": the program quits"_s);
    else if (reply.answered)
        printDebugLine(u"Prewarmed "_s + siteName(article) + kind + u": "_s
                       + QString::number(reply.body.size()) + u" bytes"_s);
    else
        printDebugLine(u"Failed to prewarm "_s + siteName(article) + kind + u' ' + url.toString()
                       + u": "_s + reply.errorString);
    // A fetch that merely failed gives true as well, so one file that does not answer does not
    // hold back the rest.
    co_return !reply.endedByQuit;
}

// Works on values copied from the article, so it carries on if the article is deleted meanwhile;
// the pointer serves only the log lines. The files are fetched one after another, and the result
// of the last fetch is dropped because nothing follows it.
static QCoro::Task<> prewarmArticleFiles(QPointer<MyArticleModel> article, QUrl base,
                                         QStringList attachments, bool video, bool heroGrid)
{
    for (const QString &name : attachments) {
        const QUrl attachment = appended(base, name);
        if (!co_await fetchForPrewarm(article, attachment, u" attachment"_s))
            co_return;
    }
    if (video) {
        const QUrl thumbnail = appended(base, QString::fromUtf16(videoThumbnailName));
        if (!co_await fetchForPrewarm(article, thumbnail, u" video thumbnail"_s))
            co_return;
    }
    if (heroGrid) {
        const QUrl grid = appended(base, u"_grid.png"_s);
        co_await fetchForPrewarm(article, grid, u" hero grid"_s);
    }
}

QCoro::Task<> prewarmArticle(MyArticleModel *article)
{
    // The raw pointer is used only up to the first co_await; after that the article is reached
    // through the guard.
    QPointer<MyArticleModel> guard(article);
    // The site's switch "Prewarm new post on public gateways"; a record without it prewarms.
    if (article->vorlet() && !article->vorlet()->record().prewarmNewPost.value_or(true))
        co_return;
    const std::optional<QUrl> browser = article->vorlet() ? article->browserURL() : std::nullopt;
    if (!browser)
        co_return;
    const QUrl base = *browser;
    if (!co_await fetchForPrewarm(guard, base, u" post"_s))
        co_return;
    const QUrl metadata = appended(base, u"article.json"_s);
    if (!co_await fetchForPrewarm(guard, metadata, u" post metadata"_s) || !guard)
        co_return;
    // Not awaited, so the caller's wait ends with the page and its metadata. The arguments are
    // read from the article now, while the guard is known to be set.
    prewarmArticleFiles(guard, base, guard->attachments().value_or(QStringList()),
                        guard->videoFilename().has_value(), guard->hasHeroGrid());
}

} // namespace Vorlet::Publish
