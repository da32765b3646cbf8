/*
 * Runs sends of a draft into an article and checks the results on disk, in the site and in the
 * models. A test sets up a SiteFixture and a draft, then hands the draft to saveToArticle with
 * hooks that do the real saves and build but only record the follow-up calls. Failure tests swap a
 * hook or remove a file to break the send, then compare digests and bytes taken before it with
 * those after. A separate table covers how summary text is cut from HTML. Warnings fail a test, so
 * an expected one has to be registered before the send.
 */
#include "writerfixture.h"

#include <model/jsoncoder.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <sitebuild/articlebuild.h>
#include <rendermedia/nodecids.h>
#include <rendermedia/stdoutcapture.h>
#include <writer/draftmodel.h>
#include <writer/draftsend.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Writer;

// Every file under a folder with a digest of its bytes, so a test can tell a folder changed.
static QStringList treeOf(const QString &folder)
{
    // Each entry is the relative path, a space and the hex digest, so a renamed, added, removed or
    // edited file changes the list. Folders get no entry of their own, so an empty subfolder goes
    // unnoticed.
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        files.append(QDir(folder).relativeFilePath(path) + u' '
                     + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex()));
    }
    // QDirIterator promises no order, so two listings of the same folder compare equal only once
    // sorted.
    files.sort();
    return files;
}

static QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The folders of a site's public folder but the template's assets (hidden ones included).
static QStringList articleFolders(const MyVorletModel &site)
{
    // Hidden folders are listed so that a leftover working folder with a dot name would show up in
    // the comparisons too.
    QStringList folders = QDir(site.publicBasePath()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    folders.removeAll(u"assets"_s);
    return folders;
}

// What the follow-up hooks were called with.
struct FollowUps
{
    // QPointer turns null if the article is deleted after the call, so a later check cannot read a
    // dangling pointer. The list size still tells how often the hook ran.
    QList<QPointer<MyArticleModel>> published;
    QList<QPointer<MyArticleModel>> selected;
};

class TestDraftSend final : public QObject
{
    Q_OBJECT

private:
    // One instance serves all tests. Its provider goes into the build hooks, and its cidOf gives
    // the expected values for the cids stored in a record.
    NodeCids m_node;

    // Gives the hooks for a send that should succeed; failure tests change a member of the
    // returned copy. The lambdas hold followUps by reference, so it must outlive the send.
    DraftSendHooks hooks(SiteFixture &fixture, FollowUps &followUps)
    {
        DraftSendHooks hooks;
        hooks.saveArticle = &Publish::saveMyArticle;
        hooks.saveSite = &Publish::saveMyVorlet;
        hooks.build = fixture.hooks(m_node.provider());
        hooks.publish = [&followUps](MyVorletModel &, MyArticleModel &article) { followUps.published.append(&article); };
        hooks.select = [&followUps](MyVorletModel &, MyArticleModel &article) { followUps.selected.append(&article); };
        return hooks;
    }
    static Result<MyArticleModel *> send(DraftModel *draft, DraftSendHooks hooks)
    {
        // waitFor runs an event loop until the coroutine finishes, which lets a test read the
        // result like that of a plain call.
        return QCoro::waitFor(saveToArticle(draft, std::move(hooks)));
    }
    // The caller gets a raw pointer and has to see to its deletion, by a unique_ptr, a QPointer or
    // a plain delete.
    static DraftModel *newDraft(SiteFixture &fixture)
    {
        return *DraftModel::createForMyVorlet(*fixture.site);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode moves the standard paths to separate test locations, so a run does not touch
        // the user's own data.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(m_node.isReady(), qPrintable(m_node.errorString()));
    }
    // Qt drops these patterns after each test function, so the call belongs here and not in
    // initTestCase. Messages named with ignoreMessage are exempt.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void summary_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        // The limit of 280 counts what a reader sees as characters. In the first row 280 of these
        // take 560 code units and must stay whole, while 281 lose the last one and gain three
        // dots.
        const QString e = u"e\u0301"_s; // one user-perceived character, two code units
        QTest::newRow("280-kept") << u"<p>"_s + e.repeated(280) + u"</p>"_s << e.repeated(280);
        QTest::newRow("281-cut") << u"<p>"_s + e.repeated(281) + u"</p>"_s << e.repeated(280) + u"..."_s;
        QTest::newRow("whitespace-collapsed") << u"<h1>Up</h1>\n<p>The  <em>path</em>\n climbs.</p>"_s
                                              << u"Up The path climbs."_s;
        QTest::newRow("pictures-give-no-text") << u"<p><img alt=\"a\" src=\"a.png\"></p>"_s << u""_s;
        // A flag is two code points and four UTF-16 code units, so counting either would cut far
        // too early, perhaps through the middle of a flag.
        QTest::newRow("flag-emoji-counts-once") << u"<p>"_s + u"\U0001F1E9\U0001F1EA"_s.repeated(281) + u"</p>"_s
                                                << u"\U0001F1E9\U0001F1EA"_s.repeated(280) + u"..."_s;
    }
    void summary()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(articleSummary(html), expected);
    }

    void newArticleRecord()
    {
        SiteFixture fixture;
        FollowUps followUps;
        // QPointer because the draft may or may not still exist after a successful send; it turns
        // null if the object is deleted.
        QPointer<DraftModel> draft = newDraft(fixture);
        SourceFiles sources;
        QVERIFY(draft->addAttachment(sources.image(u"small.png"_s, QSize(40, 30)), AttachmentType::Image));
        QVERIFY(draft->addAttachment(sources.image(u"wide.jpg"_s, QSize(300, 120)), AttachmentType::Image));
        QVERIFY(draft->addAttachment(sources.bytes(u"clip.mp4"_s), AttachmentType::Video));
        QVERIFY(draft->addAttachment(sources.bytes(u"song.mp3"_s), AttachmentType::Audio));
        QVERIFY(draft->addAttachment(sources.bytes(u"notes.pdf"_s, "%PDF-1.4\n"), AttachmentType::File));
        draft->setHeroImage(u"wide.jpg"_s);
        draft->setTitle(u"Ridge walk"_s);
        const QString words = u"word "_s.repeated(70); // 350 characters of text
        draft->setContent(u"# Up\n\n"_s + words);
        draft->setTags({{u"walks"_s, u"Walks"_s}});
        draft->setExternalLink(u"https://example.org/ridge"_s);
        const QDateTime date = SiteFixture::date(9);
        draft->setDate(date);
        QVERIFY(draft->save());
        // The path is kept now because the draft must not be relied on once it has been sent.
        const QString draftFolder = draft->basePath();

        StdoutCapture capture;
        const Result<MyArticleModel *> sent = send(draft, hooks(fixture, followUps));
        // The conditional keeps error() from being called on a result that holds a value.
        QVERIFY2(sent, sent ? "" : qPrintable(sent.error().message + u' ' + sent.error().detail));
        MyArticleModel *article = *sent;

        // The checks below read the record back from disk, so a value set only in the model in
        // memory would not pass.
        const Result<MyArticleRecord> stored = loadMyArticleRecord(article->path());
        QVERIFY(stored);
        QCOMPARE(stored->own.link, u'/' + article->idString() + u'/');
        QCOMPARE(stored->article.title, u"Ridge walk"_s);
        QCOMPARE(stored->article.created, date);
        QCOMPARE(stored->article.attachments,
                 (QStringList{u"small.png"_s, u"wide.jpg"_s, u"clip.mp4"_s, u"song.mp3"_s, u"notes.pdf"_s}));
        QCOMPARE(stored->article.videoFilename, u"clip.mp4"_s);
        QCOMPARE(stored->article.audioFilename, u"song.mp3"_s);
        QCOMPARE(stored->own.heroImage, u"wide.jpg"_s);
        // 300 by 120 is the size of wide.jpg; small.png, added first, is 40 by 30, so taking the
        // first picture instead of the chosen one would fail here.
        QCOMPARE(stored->own.heroImageWidth, 300);
        QCOMPARE(stored->own.heroImageHeight, 120);
        QCOMPARE(stored->own.tags, (StringMap{{u"walks"_s, u"Walks"_s}}));
        QCOMPARE(stored->own.externalLink, u"https://example.org/ridge"_s);
        QVERIFY(stored->own.contentRendered->contains(u"<h1>Up</h1>"_s));
        // The heading and the paragraph join with one space. "Up " takes 3 of the 280 characters,
        // 55 whole words take 275 and the last 2 are "wo", so the text ends in "wo..." and the cut
        // may fall inside a word.
        QCOMPARE(stored->own.summary, QString(u"Up "_s + words).left(280) + u"..."_s);
        for (const QString &name : *stored->article.attachments)
            QCOMPARE(stored->own.cids->value(name), m_node.cidOf(fixture.filePath(article, name)));

        QVERIFY(QFile::exists(fixture.filePath(article, u"index.html"_s)));
        QVERIFY(!QFileInfo::exists(draftFolder));
        // Harmless if the send has already deleted the draft, as the pointer is then null. The
        // next check shows that the article outlives its draft.
        delete draft.data();
        QVERIFY(fixture.site->articles()->contains(article));
        // The article's tag has to reach the site's own record on disk as well, with its label.
        const Result<QJsonObject> site = JSONCoder::readObjectFile(fixture.site->recordPath());
        QVERIFY(site);
        QCOMPARE(site->value(u"tags"_s).toObject().value(u"walks"_s).toString(), u"Walks"_s);
        QCOMPARE(followUps.published.size(), 1);
        QCOMPARE(followUps.selected.size(), 1);
        QCOMPARE(followUps.selected.first().data(), article);
        // Nothing is left beside the article's folder.
        QCOMPARE(articleFolders(*fixture.site), QStringList{article->idString()});
    }

    void editLink_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("link"); // "ID" for the article's id
        QTest::newRow("no-slug") << QString() << u"ID"_s;
        QTest::newRow("empty-slug") << u""_s << u"ID"_s;
        QTest::newRow("slug") << u"hello"_s << u"hello"_s;
        QTest::newRow("unsafe-slug") << u"../x"_s << u"ID"_s;
    }
    void editLink()
    {
        QFETCH(QString, slug);
        QFETCH(QString, link);
        SiteFixture fixture;
        FollowUps followUps;
        MyArticleModel *article = fixture.addArticle(u"Ridge"_s, 3, u"Old text"_s);
        // Only a null slug skips the update, so the no-slug row leaves the field as addArticle
        // made it.
        if (!slug.isNull())
            article->update([&](MyArticleFields &f) { f.slug = slug; });
        fixture.writeImage(article, u"keep.png"_s, QSize(20, 20), Qt::red);
        fixture.writeImage(article, u"drop.png"_s, QSize(20, 20), Qt::blue);
        // The draft is made from an article that already has both pictures, so the send has one to
        // keep and one to remove.
        QVERIFY(Publish::saveMyArticle(*article));
        DraftModel *draft = *DraftModel::createFromArticle(*article);
        article->setDraft(draft);
        // Declared after the fixture, so the draft is deleted before the fixture goes.
        const std::unique_ptr<DraftModel> owner(draft); // sent or not, the test's to delete
        draft->deleteAttachment(u"drop.png"_s);
        draft->setContent(u"New text"_s);

        const Result<MyArticleModel *> sent = send(draft, hooks(fixture, followUps));
        QVERIFY2(sent, sent ? "" : qPrintable(sent.error().message));
        // An edit updates the existing model in place and returns it, rather than making a second
        // article.
        QCOMPARE(*sent, article);
        const QString id = article->idString();
        // The slug "hello" gives "/hello/", while "../x" is not used in the path and falls back to
        // the id between slashes.
        QCOMPARE(article->fields().link, u'/' + (link == u"ID"_s ? id : link) + u'/');
        QVERIFY(QFile::exists(fixture.filePath(article, u"keep.png"_s)));
        QVERIFY(!QFile::exists(fixture.filePath(article, u"drop.png"_s)));
        QCOMPARE(article->content(), u"New text"_s);
        // After a successful send the article no longer points to the draft, and the draft's
        // folder, named by the article's id, is gone.
        QVERIFY(!article->draft());
        QVERIFY(!QFileInfo::exists(fixture.site->articleDraftsPath() + u'/' + id));
    }

    // A failure at any step before the draft goes leaves the old public folder, the records and
    // the draft as they were; sending again then works.
    void failureLeavesEverything_data()
    {
        QTest::addColumn<QString>("step");
        for (const char *step : {"attachment-copy", "article-record", "article-build", "template-assets", "site-save"})
            QTest::newRow(step) << QString::fromLatin1(step);
    }
    void failureLeavesEverything()
    {
        QFETCH(QString, step);
        SiteFixture fixture;
        FollowUps followUps;
        MyArticleModel *article = fixture.addArticle(u"Ridge"_s, 3, u"Old text"_s);
        fixture.writeImage(article, u"old.png"_s, QSize(20, 20), Qt::red);
        fixture.attach(article, {u"old.png"_s});
        QVERIFY(Publish::saveMyArticle(*article));
        {
            StdoutCapture quiet;
            // Builds the public folder once, so there is an old version for a failed send to leave
            // untouched.
            QVERIFY(QCoro::waitFor(Render::ArticleBuild::savePublic(*article, fixture.hooks(m_node.provider()), {})));
        }
        QVERIFY(Publish::saveMyVorlet(*fixture.site));
        DraftModel *draft = *DraftModel::createFromArticle(*article);
        article->setDraft(draft);
        const std::unique_ptr<DraftModel> owner(draft); // sent or not, the test's to delete
        SourceFiles sources;
        QVERIFY(draft->addAttachment(sources.image(u"new.png"_s), AttachmentType::Image));
        draft->setContent(u"New text"_s);
        draft->setTags({{u"new"_s, u"New"_s}});
        // Saved before the snapshots, so the edits above are already in the draft's folder and do
        // not show up as a change made by the send.
        QVERIFY(draft->save());
        if (step == u"attachment-copy"_s) // listed, but its file is gone
            QVERIFY(QFile::remove(draft->attachmentsPath() + u"/new.png"_s));

        // Taken after the file was removed for attachment-copy, so its absence is part of the
        // state that must be kept.
        const QStringList publicBefore = treeOf(article->publicBasePath());
        const QStringList draftBefore = treeOf(draft->basePath());
        const QByteArray recordBefore = bytesOf(article->path());
        const QByteArray siteBefore = bytesOf(fixture.site->recordPath());
        const MyArticleRecord fieldsBefore = article->record();

        DraftSendHooks failing = hooks(fixture, followUps);
        // The lambdas below hold this by reference, which works because send blocks until the
        // coroutine is done.
        const Error injected{ErrorCode::Io, u"injected"_s, u"injected at "_s + step, VorletError::PersistenceError};
        if (step == u"article-record"_s)
            failing.saveArticle = [&](const MyArticleModel &) -> Result<> { return fail(injected); };
        else if (step == u"article-build"_s)
            failing.build.templateNamed = [](const QString &) { return std::shared_ptr<const Render::Template>(); };
        else if (step == u"template-assets"_s)
            failing.copyTemplateAssets = [&](MyVorletModel &) -> Result<> { return fail(injected); };
        else
            failing.saveSite = [&](const MyVorletModel &) -> Result<> { return fail(injected); };

        // Must come before the send. It exempts the warning from the rule in init(), and the test
        // also fails if the warning never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Sending draft .* failed"_s));
        StdoutCapture capture;
        const Result<MyArticleModel *> sent = send(draft, failing);
        QVERIFY(!sent);
        QCOMPARE(treeOf(article->publicBasePath()), publicBefore);
        QCOMPARE(treeOf(draft->basePath()), draftBefore);
        QCOMPARE(bytesOf(article->path()), recordBefore);
        QCOMPARE(bytesOf(fixture.site->recordPath()), siteBefore);
        // Compares the model in memory; the byte comparisons above cover only the files.
        QCOMPARE(article->record(), fieldsBefore);
        QCOMPARE(article->draft(), draft);
        QVERIFY(followUps.published.isEmpty());
        QCOMPARE(articleFolders(*fixture.site), QStringList{article->idString()});

        // Only the draft's copy was removed, so the picture can be added again from the source
        // folder.
        if (step == u"attachment-copy"_s)
            QVERIFY(draft->addAttachment(sources.path(u"new.png"_s), AttachmentType::Image));
        // Same draft with working hooks: the failed attempt must not leave it marked as being
        // sent.
        const Result<MyArticleModel *> again = send(draft, hooks(fixture, followUps));
        QVERIFY2(again, again ? "" : qPrintable(again.error().message));
        QVERIFY(QFile::exists(fixture.filePath(article, u"new.png"_s)));
        QCOMPARE(article->content(), u"New text"_s);
    }

    // A new article whose send fails leaves no article behind.
    void failedNewArticleLeavesNothing()
    {
        SiteFixture fixture;
        FollowUps followUps;
        DraftModel *draft = newDraft(fixture);
        draft->setTitle(u"Lost"_s);
        DraftSendHooks failing = hooks(fixture, followUps);
        // Fails at the site's save, so whatever the send has created by then must be taken back:
        // the article in the list, its public folder and its record file.
        failing.saveSite = [](const MyVorletModel &) -> Result<> { return fail(ErrorCode::Io, u"disk full"_s); };
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Sending draft .* failed"_s));
        StdoutCapture capture;
        QVERIFY(!send(draft, failing));
        QVERIFY(fixture.site->articles()->isEmpty());
        QCOMPARE(articleFolders(*fixture.site), QStringList());
        QCOMPARE(QDir(fixture.site->articlesPath()).entryList(QDir::Files), QStringList());
        // The draft's own file must survive, so the user's text can be sent again.
        QVERIFY(QFile::exists(draft->infoPath()));
        delete draft;
    }

    // One send of a draft at a time: a second one fails at once, never a silent success.
    void secondSendRefused()
    {
        SiteFixture fixture;
        FollowUps followUps;
        DraftModel *draft = newDraft(fixture);
        const std::unique_ptr<DraftModel> owner(draft);
        draft->setTitle(u"Once"_s);
        StdoutCapture capture;
        // A QCoro task starts running at once and returns here when it first suspends, so this
        // send is still under way when the second begins.
        QCoro::Task<Result<MyArticleModel *>> first = saveToArticle(draft, hooks(fixture, followUps));
        const Result<MyArticleModel *> second = send(draft, hooks(fixture, followUps));
        QVERIFY(!second);
        // No ignoreMessage is registered here, so the refusal has to come back as an error without
        // a logged warning.
        QCOMPARE(second.error().code, ErrorCode::Cancelled);
        // The task can only be moved, not copied. The refused send must not disturb the first,
        // which finishes and leaves exactly one article.
        const Result<MyArticleModel *> done = QCoro::waitFor(std::move(first));
        QVERIFY(done);
        QCOMPARE(fixture.site->articles()->size(), 1);
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its generated moc code has to be included
// below, after the class.
QTEST_MAIN(TestDraftSend)
#include "tst_draftsend.moc"
