/*
 * Turns a draft into an article of its site as one step that can be undone. saveToArticle() turns
 * away empty drafts and repeated sends, then awaits send(), which keeps the old state in SendUndo,
 * fills a staging folder through PublicFolderSwap, sets the article's fields, swaps the folder in,
 * then saves and builds. Until commit(), a failure goes through rollBack(), which needs both the
 * undo data and the swap object; the draft is removed only after it. send() and renderAndPublish()
 * hold models by QPointer and test them again after each co_await, since they may be deleted
 * during a suspension.
 */
#include "draftsend.h"

#include "draftlog.h"
#include "draftmodel.h"
#include "storelink.h"
#include "tr.h"

#include <platform/foldertree.h>
#include <model/urlutils.h>
#include <model/checkednames.h>
#include <model/ipfsgateway.h>
#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <platform/atomicfile.h>
#include <platform/poolwork.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <publish/myvorletservices.h>
#include <publish/unfinishedwork.h>
#include <render/htmltext.h>
#include <render/md2html.h>
#include <render/media/attachmentcids.h>
#include <render/media/imagefile.h>
#include <sitebuild/articlebuild.h>
#include <sitebuild/buildproblems.h>
#include <sitebuild/sitefiles.h>
#include <sitebuild/siterender.h>
#include <render/template.h>
#include <store/vorletstore.h>

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>

#include <filesystem>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

namespace Vorlet::Writer {

static constexpr qsizetype summaryLength = 280;

// Returns nothing when no text can be taken from the HTML; send() then keeps the article's old
// rendered content as well as its old summary. The limit counts graphemes, so an emoji made of
// several code points uses up one of the 280.
std::optional<QString> articleSummary(const QString &html)
{
    const std::optional<QString> text = Render::htmlDocumentText(html);
    if (!text)
        return std::nullopt;
    return Render::truncatedByGraphemes(*text, summaryLength);
}

// --- follow-up work of a send ----------------------------------------------------------------

QCoro::Task<> renderAndPublish(QPointer<Store::VorletStore> store, QPointer<MyVorletModel> site,
                               QPointer<MyArticleModel> article, Render::SiteBuildHooks build)
{
    // The coroutine outlives the call that started it, so the pointers are taken by value and may
    // already be null here.
    if (!site || !store)
        co_return;
    QCoro::Task<Result<>> rendering = Render::SiteRender::savePublic(*site, build);
    const Result<> rendered = co_await std::move(rendering);
    if (!site || !store)
        co_return;
    if (!rendered) {
        qCWarning(lcDraft).noquote() << "The site of a sent post was not rendered:" << rendered.error().message
                                     << rendered.error().detail;
        // Nobody waits for this task's result, so the failure is noted in the store as well as
        // logged. The publish step is skipped.
        store->notePublishFailure(*site, rendered.error().message);
        co_return;
    }
    QCoro::Task<Result<>> publishing = store->publishSite(site);
    const Result<> published = co_await std::move(publishing);
    // Warming up is done only for a site that really went out: a successful result can also mean
    // that the store is still waiting for its node.
    if (published && site && store && !store->isWaitingForNode(*site) && article)
        Publish::prewarmArticle(article.data());
}

// In the edition, a temporary copy of the article's largest picture ("<id>-<name>") may be left
// from sharing it; it goes once the article is sent.
static void removeSharedHeroCopy(const MyArticleModel &article)
{
    if (!IPFSGateways::isTindrelEdition())
        return;
    const std::optional<QString> hero = article.heroImageName();
    if (!hero)
        return;
    const Result<QString> path = attachmentPathIn(QDir::tempPath(), article.idString() + u'-' + *hero);
    if (path)
        QFile::remove(*path);
}

// --- the send itself ---------------------------------------------------------------------------

namespace {

// The article's public folder while a send replaces it: the new one is made beside the live one
// and swapped in; until commit() the old one can be put back.
class PublicFolderSwap final
{
public:
    // The three folders share one parent, which keeps each rename within a directory. Call
    // prepare(), fill staging(), call swap(), then end with either commit() or rollBack().
    explicit PublicFolderSwap(QString live)
        : m_live(std::move(live))
        , m_staging(siblingPath(u".sending"_s))
        , m_previous(siblingPath(u".previous"_s))
    {
    }

    const QString &staging() const { return m_staging; }

    // Leftovers of an earlier send are removed first: QFile::copy() refuses to overwrite an
    // existing file, and a rename onto a folder with content fails.
    [[nodiscard]] Result<> prepare()
    {
        (void)FolderTree::remove(m_staging);
        (void)FolderTree::remove(m_previous);
        if (!Vorlet::Model::URLUtils::makeFolder(m_staging))
            return failure(u"could not make "_s + m_staging);
        return {};
    }

    // Two renames, each noted in its own flag as soon as it succeeds. If the second fails, only
    // m_movedAside is set, and rollBack() knows that the old folder must return but that there is
    // no new one to delete.
    [[nodiscard]] Result<> swap()
    {
        if (QFileInfo::exists(m_live)) {
            if (!rename(m_live, m_previous))
                return failure(u"could not move "_s + m_live);
            m_movedAside = true;
        }
        if (!rename(m_staging, m_live))
            return failure(u"could not move "_s + m_staging);
        m_swapped = true;
        return {};
    }

    // Puts the old folder back (an article without one gets none).
    void rollBack()
    {
        // The new folder has to go before the old one can take its name again. Without m_swapped
        // the live path is left alone, as it may still hold the old folder.
        if (m_swapped)
            (void)FolderTree::remove(m_live);
        if (m_movedAside)
            rename(m_previous, m_live);
        (void)FolderTree::remove(m_staging);
        // With the flags cleared, a second call only removes the staging folder.
        m_swapped = m_movedAside = false;
    }

    // After this the old files are gone, and the cleared flags keep a later rollBack() from
    // touching the live folder.
    void commit()
    {
        (void)FolderTree::remove(m_previous);
        m_swapped = m_movedAside = false;
    }

private:
    // The leading dot and the suffix give a hidden neighbour: for a live folder "/site/42" and
    // ".sending" the result is "/site/.42.sending".
    QString siblingPath(const QString &suffix) const
    {
        const QFileInfo live(m_live);
        return live.dir().filePath(u'.' + live.fileName() + suffix);
    }
    static bool rename(const QString &from, const QString &to)
    {
        // The error_code overload reports failure by value, so a failed rename does not throw
        // through the coroutine.
        std::error_code error;
        std::filesystem::rename(from.toStdString(), to.toStdString(), error);
        return !error;
    }
    static tl::unexpected<Error> failure(const QString &detail)
    {
        return fail(VorletError::PersistenceError, ErrorCode::Io,
                    Tr::tr("The files of the post could not be replaced."), detail);
    }

    // Must stay declared before the other two paths: members are initialised in declaration order,
    // and siblingPath() reads m_live while they are built.
    QString m_live;
    QString m_staging;
    QString m_previous;
    bool m_movedAside = false;
    bool m_swapped = false;
};

// What a failed send puts back: the article's fields and record file, the site's record and list.
struct SendUndo
{
    bool newArticle = false;
    MyArticleRecord article;
    std::optional<QByteArray> recordBytes; // the record file as it was; none when there was none
    MyVorletRecord site;
    std::optional<QList<MyArticleModel *>> articles;
};

} // namespace

// Holds draft ids, not pointers, so two DraftModel objects for the same draft block each other
// too. The set has no lock; use it from one thread.
static QSet<QUuid> &draftsBeingSent()
{
    static QSet<QUuid> sending;
    return sending;
}

// An empty file gives an empty array, while a file that can't be opened gives nothing. rollBack()
// treats the two differently: it writes the former back and deletes the record file for the
// latter.
static std::optional<QByteArray> fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Works on whatever still exists: site and article may be gone after a suspension, and each is
// tested before use. The files are put back first, then the models in memory.
static void rollBack(const SendUndo &undo, PublicFolderSwap &folder, const QPointer<MyVorletModel> &site,
                     QPointer<MyArticleModel> article)
{
    folder.rollBack();
    if (article) {
        const QString path = article->path();
        if (undo.recordBytes)
            (void)writeFileAtomically(path, *undo.recordBytes);
        else
            QFile::remove(path);
    }
    // A new article had no public folder before the send, so none may remain.
    if (undo.newArticle && article)
        (void)FolderTree::remove(article->publicBasePath());
    // The old list is set before the new article is scheduled for deletion, so the site does not
    // keep a pointer to a deleted object.
    if (site) {
        site->update([&](MyVorletRecord &record) { record = undo.site; });
        site->setArticles(undo.articles);
    }
    if (undo.newArticle && article) {
        article->deleteLater(); // never listed, or out of the list again
        return;
    }
    // Only an edited article gets here. Its record has two halves, the shared fields and the
    // owner's own, and each is restored through its own update call.
    if (article) {
        article->updateArticle([&](ArticleFields &fields) { fields = undo.article.article; });
        article->update([&](MyArticleFields &fields) { fields = undo.article.own; });
    }
}

// Returns an unexpected value that can be co_returned directly. Callers that already have
// something to undo take the Error out with value() and pass it to undoAndFail().
static tl::unexpected<Error> lost(const QString &what)
{
    return fail(VorletError::InternalError, ErrorCode::Cancelled, Tr::tr("The post has lost its site."), what);
}

// The send proper; saveToArticle() guards it against a second send of the same draft.
static QCoro::Task<Result<MyArticleModel *>> send(QPointer<DraftModel> draft, DraftSendHooks hooks)
{
    // 1. The article and its site.
    QPointer<MyArticleModel> article;
    QPointer<MyVorletModel> site;
    SendUndo undo;
    // An edit draft points to its article, and the site follows from that; any other draft points
    // to the site, and the article is made below. Nothing has changed yet, so these failures need
    // no rollback.
    if (draft->target().kind == DraftTarget::Kind::Article) {
        article = draft->target().article;
        if (!article || !article->vorlet())
            co_return lost(u"edit draft "_s + draft->idString());
        site = article->vorlet();
        undo.recordBytes = fileBytes(article->path());
    } else {
        site = draft->target().site;
        if (!site)
            co_return fail(VorletError::VorletNotExistsError, ErrorCode::NotFound,
                           Tr::tr("The site of the draft no longer exists."), draft->idString());
        undo.newArticle = true;
    }
    // Taken before the article is composed, so that the undo data shows the site without it.
    undo.site = site->record();
    undo.articles = site->articles();

    if (undo.newArticle) {
        Result<MyArticleModel *> composed = Publish::composeMyArticle(*site, draft->title(), draft->content(),
                                                                      std::nullopt, std::nullopt, draft->date());
        if (!composed)
            co_return fail(composed.error());
        article = *composed;
        article->setParent(site); // owned by the site from here; a failure deletes it again
    }
    // Must come before the field updates below, which overwrite what an edited article would need
    // back.
    undo.article = article->record();

    // 2.-3. The attachments, copied into a folder beside the live one.
    PublicFolderSwap folder(article->publicBasePath());
    const QString draftId = draft->idString();
    // The single exit for failures from here on: it logs, puts everything back and passes the
    // error on. It uses the copied draftId because the draft itself may be gone by then.
    const auto undoAndFail = [&](const Error &error) {
        qCWarning(lcDraft).noquote() << "Sending draft" << draftId << "failed:" << error.message << error.detail;
        rollBack(undo, folder, site, article);
        return fail(error);
    };
    if (Result<> prepared = folder.prepare(); !prepared)
        co_return undoAndFail(prepared.error());
    QStringList names;
    std::optional<QString> videoName;
    std::optional<QString> audioName;
    for (const Attachment *attachment : draft->attachments()) {
        // Both paths are built by attachmentPathIn() and checked before the copy, so a name it
        // rejects for either folder ends the send.
        const Result<QString> from = attachmentPathIn(draft->attachmentsPath(), attachment->name());
        const Result<QString> to = attachmentPathIn(folder.staging(), attachment->name());
        if (!from || !to)
            co_return undoAndFail(from ? to.error() : from.error());
        if (!QFile::copy(*from, *to))
            co_return undoAndFail(Error{ErrorCode::Io, Tr::tr("The attachment \"%1\" could not be copied.").arg(attachment->name()),
                                        *from, VorletError::PersistenceError});
        // An article has one video and one audio field; with several of a kind the last one wins.
        // For "a.mp4" followed by "b.mp4" the video is "b.mp4".
        if (attachment->type() == AttachmentType::Video)
            videoName = attachment->name();
        else if (attachment->type() == AttachmentType::Audio)
            audioName = attachment->name();
        if (!names.contains(attachment->name()))
            names.append(attachment->name());
    }

    // 5. The hero image, measured in the new folder.
    std::optional<QSizeF> heroSize;
    // The hero must be one of the copied attachments and have a readable size. Otherwise heroSize
    // stays empty, and the update below clears the hero fields.
    if (draft->heroImage() && names.contains(*draft->heroImage())) {
        if (const Result<QString> path = attachmentPathIn(folder.staging(), *draft->heroImage()); path)
            heroSize = Render::ImageFile::pixelSize(*path);
    }

    // 7. The identifiers of the new files, from the node, off the GUI thread.
    Render::MediaArticle media = Render::mediaArticleOf(*article);
    // The files are not in the live folder yet, so the identifiers have to be computed from the
    // staging copy.
    media.publicFolder = folder.staging();
    QFuture<QMap<QString, QString>> identifying = PoolWork::run(
        [media, names, provider = hooks.build.cids] { return Render::AttachmentCids::attachmentCids(media, names, provider); });
    // The job captured copies of media, names and provider, so it doesn't touch the models, which
    // may be deleted while this waits.
    const QMap<QString, QString> cids = co_await identifying;
    if (!draft || !site || !article)
        co_return undoAndFail(lost(u"while identifying attachments"_s).value());

    // 9. Rendered content and summary; a text that does not render keeps the old ones.
    const std::optional<QString> html = Render::md2html(draft->content());
    // The draft's text is read here and again for fields.content with no suspension in between, so
    // the source and the rendered HTML belong to the same text.
    const std::optional<QString> summary = html ? articleSummary(*html) : std::nullopt;

    // 1., 4.-9. The article's fields.
    const auto validSlug = article->fields().slug.has_value() && isValidSlug(*article->fields().slug);
    article->updateArticle([&](ArticleFields &fields) {
        fields.created = draft->date();
        fields.title = draft->title();
        fields.content = draft->content();
        fields.attachments = names;
        fields.videoFilename = videoName;
        fields.audioFilename = audioName;
    });
    // A new article keeps the link it was composed with. An edited one gets its link from the slug
    // when that is valid, else from its id: slug "hello" gives "/hello/".
    article->update([&](MyArticleFields &fields) {
        if (!undo.newArticle)
            fields.link = validSlug ? u'/' + *fields.slug + u'/' : u'/' + article->idString() + u'/';
        fields.externalLink = draft->externalLink().isEmpty() ? std::nullopt : std::optional(draft->externalLink());
        if (heroSize) {
            fields.heroImage = draft->heroImage();
            fields.heroImageWidth = qint64(heroSize->width());
            fields.heroImageHeight = qint64(heroSize->height());
        } else {
            fields.heroImage = std::nullopt;
            fields.heroImageWidth = fields.heroImageHeight = std::nullopt;
        }
        fields.tags = draft->tags();
        fields.cids = cids;
        // Set together or not at all, so the summary always matches the rendered content.
        if (html && summary) {
            fields.contentRendered = *html;
            fields.summary = *summary;
        }
    });
    // A site whose list is unset keeps it unset. An edited article is not appended again, but the
    // list is still sorted, because its date may have changed.
    if (site->articles()) {
        QList<MyArticleModel *> articles = *site->articles();
        if (undo.newArticle)
            articles.append(article);
        Publish::sortMyArticles(articles);
        site->setArticles(articles);
    }

    // The new folder takes the old one's place; then the record, the build, the site. A build of
    // the site is under way from here until its render is asked for.
    const Render::BuildProblems::Underway underway(site->id());
    // The swap waits until all attachments are copied and identified. The article is saved and
    // built after it, with its files already under the live path.
    if (Result<> swapped = folder.swap(); !swapped)
        co_return undoAndFail(swapped.error());
    if (Result<> saved = hooks.saveArticle(*article); !saved)
        co_return undoAndFail(saved.error());
    QCoro::Task<Result<>> building = Render::ArticleBuild::savePublic(*article, hooks.build, {});
    const Result<> built = co_await std::move(building);
    // Tested before the build result, since the steps below dereference these pointers. rollBack()
    // copes with the ones that are gone.
    if (!draft || !site || !article)
        co_return undoAndFail(lost(u"while building the article"_s).value());
    if (!built)
        co_return undoAndFail(built.error());
    // Unless told otherwise, the assets come from the template the build itself looked up.
    const std::shared_ptr<const Render::Template> siteTemplate =
        hooks.copyTemplateAssets || !hooks.build.templateNamed ? nullptr
                                                               : hooks.build.templateNamed(site->record().templateName);
    // The copyTemplateAssets hook wins if set. Otherwise siteTemplate keeps the template alive
    // while its raw pointer is in use; it is null when there is no templateNamed to ask.
    const Result<> copied = hooks.copyTemplateAssets ? hooks.copyTemplateAssets(*site)
                                                     : Render::SiteFiles::copyTemplateAssets(*site, siteTemplate.get());
    if (!copied)
        co_return undoAndFail(copied.error());
    // Done after the article's new tags and the new list are in place. If saving then fails,
    // rollBack() restores the whole old record.
    site->update([&](MyVorletRecord &record) {
        record.tags = site->allTags();
        record.updated = QDateTime::currentDateTimeUtc();
    });
    if (Result<> saved = hooks.saveSite(*site); !saved)
        co_return undoAndFail(saved.error());

    // Sent: the old folder and the draft go.
    folder.commit();
    // A failure here is only logged: the article is in place and can no longer be put back, so the
    // send still counts as successful.
    if (Result<> removed = draft->remove(); !removed)
        qCWarning(lcDraft).noquote() << "The sent draft" << draft->idString() << "stays on disk:"
                                     << removed.error().detail;

    // Both follow-up hooks may be unset. They return nothing, so they can't turn the finished send
    // into a failure.
    if (hooks.publish)
        hooks.publish(*site, *article);
    if (hooks.select)
        hooks.select(*site, *article);
    // Runs once control is back in the event loop. With the article as context object, the call is
    // dropped if the article is deleted first.
    QTimer::singleShot(0, article, [article] { removeSharedHeroCopy(*article); });
    co_return article.data();
}

QCoro::Task<Result<MyArticleModel *>> saveToArticle(DraftModel *draftObject, DraftSendHooks hooks)
{
    QPointer<DraftModel> draft(draftObject);
    if (!draft)
        co_return lost(u"no draft"_s);
    // An empty post would make a blank tile and an untitled page.
    if (draft->title().trimmed().isEmpty() && draft->content().trimmed().isEmpty() && draft->attachments().isEmpty())
        co_return fail(VorletError::PersistenceError, ErrorCode::Invalid,
                       Tr::tr("The post is empty. Give it a title, some text or a file."), draft->idString());
    // Copied because a successful send removes the draft, and the id is still needed to clear the
    // mark afterwards.
    const QUuid id = draft->id();
    if (draftsBeingSent().contains(id))
        co_return fail(VorletError::PersistenceError, ErrorCode::Cancelled,
                       Tr::tr("This post is being sent already."), draft->idString());
    // Marked before send() starts, so a second call made while this one is suspended is turned
    // away above.
    draftsBeingSent().insert(id);
    // Until the post is sent (or put back), quitting asks first.
    Publish::UnfinishedWork::Token work = Publish::UnfinishedWork::start(u"sending the post "_s + draft->idString());
    QCoro::Task<Result<MyArticleModel *>> sending = send(draft, std::move(hooks));
    Result<MyArticleModel *> sent = co_await std::move(sending);
    // Cleared after success and failure alike; a mark left behind would block every later try for
    // this draft.
    draftsBeingSent().remove(id);
    co_return sent;
}

} // namespace Vorlet::Writer
