/*
 * Runs whole site rebuilds against a library made on disk and checks what they leave: files,
 * records, notices, posted notifications and the busy state. A typical test fills a SiteFixture
 * with articles, breaks or changes something, runs rebuild() to its end with QCoro::waitFor and
 * compares the result with the folder and the models. The tests share one node, whose call count
 * keeps growing, and the process-wide notification centre, build problems and rebuild progress.
 * Spies and captures therefore have to be in place before the rebuild they watch.
 */
#include "feedcheck.h"
#include "sitefixture.h"

#include <model/myarticlerecord.h>
#include <model/myvorletrecord.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <sitebuild/buildproblems.h>
#include <sitebuild/leftovers.h>
#include <sitebuild/rebuildprogress.h>
#include <sitebuild/siterebuild.h>
#include <rendermedia/nodecids.h>
#include <rendermedia/stdoutcapture.h>

#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using Render::SiteRebuild::rebuild;

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// only fills the table for the slot of the same name without that ending, which then runs once per
// row. The tests that rebuild make a fixture of their own, so the sites they build are separate
// objects.
class TestSiteRebuild final : public QObject
{
    Q_OBJECT

private:
    // Lists the names of the recorded notifications in the order they were posted, repeats
    // included. It relies on the signal carrying the name as its first argument.
    static QStringList postedNames(const QSignalSpy &spy)
    {
        QStringList names;
        for (const QList<QVariant> &call : spy)
            names.append(call.at(0).toString());
        return names;
    }
    // Gives the second signal argument of the first notification with this name. Later ones of the
    // same name are ignored, so a test that posts twice has to clear the spy in between.
    static QVariant postedObject(const QSignalSpy &spy, const QString &name)
    {
        for (const QList<QVariant> &call : spy) {
            if (call.at(0).toString() == name)
                return call.at(1);
        }
        // An invalid variant stands for "not posted". Read as a QObject pointer it becomes null,
        // and as a map it becomes empty, so the comparisons made with it fail rather than crash.
        return {};
    }

    // Kept for the whole run and shared by the tests that need real identifiers. Because its call
    // count is never reset here, a test has to compare the count before and after its own work.
    NodeCids m_node;

private Q_SLOTS:
    // When this slot fails, Qt Test runs none of the tests, so a missing node shows up as one
    // message instead of a row of wrong identifiers.
    void initTestCase() { QVERIFY2(m_node.isReady(), qPrintable(m_node.errorString())); }

    // Twenty articles of every kind become a complete public folder.
    void completePublicFolder()
    {
        SiteFixture fixture;
        // Without an encoder the episode and the film are still added, but as plain posts with no
        // files. The article count stays at 20 either way, and only the expected files differ.
        const bool media = SiteFixture::hasEncoder();
        QList<Model::MyArticleModel *> posts;
        for (int i = 0; i < 13; ++i) {
            Model::MyArticleModel *post = fixture.addArticle(u"Walk %1"_s.arg(i), 60 - i,
                                                             u"Day %1.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"_s.arg(i));
            // Odd numbers get "birds" and even ones "walks": of 0 to 12 that makes 6 and 7 posts.
            // Both tags are in use, so both birds.html and walks.html have to appear.
            fixture.setTags(post, {i % 2 ? u"birds"_s : u"walks"_s});
            posts.append(post);
        }
        // A slug gives the post a second folder beside the one named by its identifier. The
        // expected list below counts its four files twice for this reason.
        posts[0]->update([](Model::MyArticleFields &f) { f.slug = u"first-walk"_s; });
        Model::MyArticleModel *photo = fixture.addArticle(u"Photo"_s, 30);
        fixture.writeImage(photo, u"ridge.png"_s, QSize(900, 600), Qt::green);
        fixture.writeImage(photo, u"small.jpg"_s, QSize(300, 200), Qt::red);
        fixture.attach(photo, {u"ridge.png"_s, u"small.jpg"_s});
        Model::MyArticleModel *pdf = fixture.addArticle(u"Leaflet"_s, 29);
        fixture.writePdf(pdf, u"leaflet.pdf"_s);
        fixture.attach(pdf, {u"leaflet.pdf"_s});
        Model::MyArticleModel *icon = fixture.addArticle(u"Icon"_s, 28);
        fixture.writeImage(icon, u"dot.png"_s, QSize(2, 2), Qt::black); // a picture under 1000 bytes
        fixture.attach(icon, {u"dot.png"_s});
        Model::MyArticleModel *episode = fixture.addArticle(u"Episode"_s, 27);
        Model::MyArticleModel *film = fixture.addArticle(u"Film"_s, 26);
        if (media) {
            QVERIFY(fixture.encode(episode, u"episode.mp3"_s,
                                   {u"-f"_s, u"lavfi"_s, u"-i"_s, u"sine=frequency=440:duration=2"_s}));
            // Naming the file as the post's audio is a separate step from attaching it. The
            // podcast feed checked further down is expected to carry this file as its enclosure.
            episode->updateArticle([](Model::ArticleFields &f) { f.audioFilename = u"episode.mp3"_s; });
            fixture.attach(episode, {u"episode.mp3"_s});
            QVERIFY(fixture.encode(film, u"film.mp4"_s,
                                   {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=320x240:rate=10:duration=1"_s,
                                    u"-pix_fmt"_s, u"yuv420p"_s}));
            film->updateArticle([](Model::ArticleFields &f) { f.videoFilename = u"film.mp4"_s; });
            fixture.attach(film, {u"film.mp4"_s});
        }
        fixture.addArticle(u"About"_s, 1, u"Who writes here."_s, Model::ArticleType::Page);
        fixture.addArticle(u"Contact"_s, 1, u"Write to me."_s, Model::ArticleType::Page);
        // Thirteen walks, five posts with special content and two pages. The later counts rest on
        // this sum, so an article added above changes them too.
        QCOMPARE(fixture.site->articles()->size(), 20);

        // The spy starts after the articles are set up, so what it holds comes from the rebuild
        // and not from building the fixture.
        QSignalSpy posted(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);
        StdoutCapture capture;
        const Result<Render::SiteRebuild::Summary> done = QCoro::waitFor(rebuild(*fixture.site, fixture.hooks(m_node.provider())));
        capture.restore();
        // The message looks at the result before it reads the error, since a result that succeeded
        // has no error to ask for.
        QVERIFY2(done, qPrintable(done ? QString() : done.error().message + u' ' + done.error().detail));
        QCOMPARE(done->articles, 20);
        QCOMPARE(done->failed, 0);

        // The files of the site itself, as opposed to those in the articles' folders. The tag
        // pages are named after the two tags given above, and the podcast feed is expected only
        // when there is an audio post.
        QStringList expected{u"archive.html"_s, u"assets/style.css"_s, u"birds.html"_s, u"index.html"_s,
                             u"page1.html"_s, u"page2.html"_s, u"robots.txt"_s, u"rss.xml"_s, u"tags.html"_s,
                             u"vorlet.json"_s, u"walks.html"_s};
        if (media)
            expected.append(u"podcast.xml"_s);
        const QStringList articleFiles{u"article.json"_s, u"article.md"_s, u"index.html"_s, u"simple.html"_s};
        // Files expected on top of the four common ones, keyed by model. A post that is not in the
        // map yields an empty list, so plain posts are expected to hold the four common files and
        // nothing else.
        QMap<const Model::MyArticleModel *, QStringList> extra{
            {photo, {u"ridge.png"_s, u"small.jpg"_s, u"_grid.png"_s, u"_grid.jpg"_s}},
            {pdf, {u"leaflet.pdf"_s, u"_preview.png"_s, u"_grid.png"_s, u"_grid.jpg"_s}},
            {icon, {u"dot.png"_s, u"_grid.png"_s, u"_grid.jpg"_s}}};
        if (media) {
            extra.insert(episode, {u"episode.mp3"_s});
            // The film gets a thumbnail and grid pictures made from it, while the episode above
            // adds only its audio file.
            extra.insert(film, {u"film.mp4"_s, u"_videoThumbnail.png"_s, u"_grid.png"_s, u"_grid.jpg"_s});
        }
        for (const Model::MyArticleModel *article : *fixture.site->articles()) {
            for (const QString &name : articleFiles + extra.value(article))
                expected.append(article->idString() + u'/' + name);
        }
        for (const QString &name : articleFiles)
            expected.append(u"first-walk/"_s + name);
        // The tree is compared both ways. Looking only for missing files would let a stray
        // temporary file or a grid picture for the wrong post go unnoticed.
        const QStringList tree = fixture.publicTree();
        QStringList unexpected;
        for (const QString &name : tree)
            if (!expected.contains(name))
                unexpected.append(name);
        QStringList missing;
        for (const QString &name : expected)
            if (!tree.contains(name))
                missing.append(name);
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u", "_s)));
        QCOMPARE(missing, QStringList());

        // Identifiers are what the node's own "add" prints.
        for (const Model::MyArticleModel *article : {photo, pdf, icon}) {
            // The identifier kept in the model is compared with one worked out from the published
            // copy of the file, so a stale identifier and a badly copied file both show here.
            for (const QString &name : *article->article().attachments)
                QCOMPARE(article->fields().cids->value(name), m_node.cidOf(fixture.filePath(article, name)));
        }
        const QJsonObject site = QJsonDocument::fromJson(fixture.readPublic(u"vorlet.json"_s).toUtf8()).object();
        // The 20 articles less the two pages. The RSS feed below is held to 20 entries instead, so
        // the two counts differ on purpose.
        QCOMPARE(site.value(u"articles"_s).toArray().size(), 18);

        // The feed checks depend on a parser that may not be there. Without it this block is
        // passed over and the test goes on, so a pass does not prove that the feeds were parsed.
        if (FeedCheck::available()) {
            const QJsonObject rss = FeedCheck::parse(fixture.publicPath(u"rss.xml"_s));
            QVERIFY2(!rss.value(u"bozo"_s).toBool(), qPrintable(rss.value(u"error"_s).toString()));
            QCOMPARE(rss.value(u"entries"_s).toArray().size(), 20);
            if (media) {
                const QJsonObject podcast = FeedCheck::parse(fixture.publicPath(u"podcast.xml"_s));
                QVERIFY(!podcast.value(u"bozo"_s).toBool());
                const QJsonObject entry = podcast.value(u"entries"_s).toArray().at(0).toObject();
                // Follows from the tone encoded above with duration=2. Changing that length means
                // changing this text.
                QCOMPARE(entry.value(u"duration"_s).toString(), u"00:00:02"_s);
                QVERIFY(entry.value(u"enclosures"_s).toArray().at(0).toObject().value(u"href"_s).toString().endsWith(
                    u"/episode.mp3"_s));
            }
        }

        // Busy until the end, then released; publishing and the titles are asked for.
        QVERIFY(fixture.busyStates.size() >= 2);
        QCOMPARE(fixture.busyStates.constFirst(), true);
        QCOMPARE(fixture.busyStates.constLast(), false);
        QVERIFY(!fixture.site->isRebuilding());
        QVERIFY(!Render::RebuildProgress::shared().isRebuilding());
        // Polled with the event loop running, because the count may still change after rebuild()
        // has returned. The checks before it are made at once, as they must hold by then.
        QTRY_COMPARE(Render::RebuildProgress::shared().rebuildTasks(), 16);
        QCOMPARE(fixture.notices, QStringList{u"Vorlet Rebuilt | Field Notes"_s});
        // The object posted has to be this very site, compared by address. A notification with no
        // object, or none at all, gives null and fails.
        QCOMPARE(postedObject(posted, Model::NotificationName::publishMyVorlet).value<QObject *>(), fixture.site.get());
        // The subtitle arrives inside a map, shortened to the first three and last four characters
        // of the name, in the way windowSubtitle() is tested at the end.
        QCOMPARE(postedObject(posted, Model::NotificationName::zevoUpdateWindowTitles).toMap().value(u"subtitle"_s).toString(),
                 u"ipns://k51...v0v8"_s);
        QVERIFY(postedNames(posted).contains(Model::NotificationName::loadArticle));
    }

    void secondRebuildSkipsMediaWork()
    {
        // The film is needed for the thumbnail half of the test, so the whole test is skipped
        // rather than run on the photo alone.
        if (!SiteFixture::hasEncoder())
            QSKIP("ffmpeg is not installed");
        SiteFixture fixture;
        Model::MyArticleModel *photo = fixture.addArticle(u"Photo"_s, 3);
        fixture.writeImage(photo, u"ridge.png"_s, QSize(900, 600), Qt::green);
        fixture.attach(photo, {u"ridge.png"_s});
        Model::MyArticleModel *film = fixture.addArticle(u"Film"_s, 2);
        QVERIFY(fixture.encode(film, u"film.mp4"_s,
                               {u"-f"_s, u"lavfi"_s, u"-i"_s, u"testsrc=size=320x240:rate=10:duration=1"_s,
                                u"-pix_fmt"_s, u"yuv420p"_s}));
        film->updateArticle([](Model::ArticleFields &f) { f.videoFilename = u"film.mp4"_s; });
        fixture.attach(film, {u"film.mp4"_s});

        {
            // The block ends this capture before the second one starts, so the lines counted later
            // come from the second rebuild alone.
            StdoutCapture first;
            QVERIFY(QCoro::waitFor(rebuild(*fixture.site, fixture.hooks(m_node.provider()))));
            // On a new site nothing can be done already. A line here would mean that the key was
            // recorded before the work, and the second half would then prove nothing.
            QCOMPARE(first.countStartingWith(u"Hero grid operation for "_s), 0);
        }
        // The keys join the article's identifier, the kind of work and the file name. A file with
        // another name therefore has another key and is worked on again.
        const QString gridKey = photo->idString() + u"-hero-grid-ridge.png"_s;
        const QString thumbnailKey = film->idString() + u"-video-thumbnail-film.mp4"_s;
        // Waits, since the grid's entry may be recorded shortly after the rebuild returns. The
        // thumbnail's entry is then checked without a wait.
        QTRY_VERIFY(fixture.site->ops().contains(gridKey));
        QVERIFY(fixture.site->ops().contains(thumbnailKey));
        // Read back from disk as well, because the entries have to outlive the process. A file
        // that is missing or not JSON gives an empty object, and the number checks below then
        // fail.
        const QJsonObject ops = QJsonDocument::fromJson([&] {
            QFile file(fixture.site->basePath() + u"/ops.json"_s);
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }()).object();
        QVERIFY(ops.value(gridKey).isDouble());
        QVERIFY(ops.value(thumbnailKey).isDouble());

        // The node is shared with the other tests, so its count is already above zero. Only the
        // difference across the second rebuild means anything.
        const int callsBefore = m_node.calls();
        StdoutCapture second;
        QVERIFY(QCoro::waitFor(rebuild(*fixture.site, fixture.hooks(m_node.provider()))));
        // The grid may be asked for more than once in a rebuild, so one line or more will do,
        // while the thumbnail must report itself exactly once.
        QVERIFY(second.countStartingWith(u"Hero grid operation for "_s + gridKey + u" is already done at "_s) >= 1);
        QCOMPARE(second.countStartingWith(u"Video thumbnail operation for "_s + thumbnailKey + u" is already done at "_s), 1);
        QCOMPARE(m_node.calls(), callsBefore); // identifiers are kept too
    }

    // A post that does not build is counted, logged and named in the notice with its reason; the
    // rebuild writes nothing of the site, which is not published and keeps that reason as its
    // build problem until a rebuild mends it.
    void failedArticlesAreCounted()
    {
        SiteFixture fixture;
        fixture.addArticle(u"Good"_s, 3);
        Model::MyArticleModel *bad = fixture.addArticle(u"Bad"_s, 2);
        fixture.addArticle(u"Fine"_s, 1);
        // A folder in the place of the page makes opening the file for writing fail, whatever
        // rights the user running the tests has.
        QDir().mkpath(fixture.filePath(bad, u"index.html"_s)); // its page cannot be written
        QSignalSpy posted(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);
        StdoutCapture capture;
        const Result<Render::SiteRebuild::Summary> done = QCoro::waitFor(rebuild(*fixture.site, fixture.hooks()));
        // One failed post does not turn the result into an error. The caller gets a summary and
        // has to look at its failed count to know that the build is incomplete.
        QVERIFY(done);
        QCOMPARE(done->failed, 1);
        // The reason starts with the post's title in curly quotes, followed by the error with the
        // full path. The same text has to reach the summary, the notice and the stored build
        // problem.
        const QString reason = u"\u201CBad\u201D: Could not write the file \"%1\"."_s.arg(fixture.filePath(bad, u"index.html"_s));
        QCOMPARE(done->reason, reason);
        QCOMPARE(fixture.notices,
                 QStringList{u"Vorlet Rebuild Incomplete | Field Notes: 1 of 3 articles failed to build \u2014 "_s + reason});
        const QString failedLine = u"Failed to build article "_s + bad->idString() + u" Bad: "_s;
        const QStringList lines = capture.lines();
        QVERIFY(std::any_of(lines.cbegin(), lines.cend(),
                            [&](const QString &line) { return line.startsWith(failedLine); }));
        QVERIFY(capture.hasPlainLine(u"Rebuild vorlet: Field Notes: 1 of 3 articles failed"_s));
        // The site has not been built before in this test, so the missing file shows that the
        // rebuild stopped before the site's own files.
        QVERIFY(!QFile::exists(fixture.publicPath(u"vorlet.json"_s)));
        QVERIFY(!postedNames(posted).contains(Model::NotificationName::publishMyVorlet));
        QCOMPARE(Render::BuildProblems::shared().reason(fixture.site->id()), reason);
        QVERIFY(!fixture.site->isRebuilding());

        // Mended: the next rebuild asks for the publish, and the problem is gone.
        QVERIFY(QDir(fixture.filePath(bad, u"index.html"_s)).removeRecursively());
        // Forgets the first rebuild, so that the publish found below can only come from the
        // second.
        posted.clear();
        QVERIFY(QCoro::waitFor(rebuild(*fixture.site, fixture.hooks())));
        QVERIFY(postedNames(posted).contains(Model::NotificationName::publishMyVorlet));
        QVERIFY(Render::BuildProblems::shared().reason(fixture.site->id()).isEmpty());
        QVERIFY(QFile::exists(fixture.publicPath(u"vorlet.json"_s)));
    }

    // A post whose public folder is gone (a send cut off before it made it, a folder removed by
    // hand) is built anew with its site: a rebuild, which writes nothing when a post fails,
    // would otherwise fail for the whole site from then on.
    void aPostWhoseFolderIsGoneIsBuiltAgain()
    {
        SiteFixture fixture;
        fixture.addArticle(u"Kept"_s, 2);
        Model::MyArticleModel *gone = fixture.addArticle(u"Sent when the app ended"_s, 1);
        // The folder goes while the model stays in the site's list, which is the state the rebuild
        // has to cope with by making the folder again.
        QVERIFY(QDir(gone->publicBasePath()).removeRecursively());
        const Result<Render::SiteRebuild::Summary> done = QCoro::waitFor(rebuild(*fixture.site, fixture.hooks()));
        QVERIFY2(done && done->failed == 0, done ? qPrintable(done->reason) : qPrintable(done.error().message));
        QVERIFY(QFile::exists(fixture.filePath(gone, u"index.html"_s)));
        // The front page has to list the post too: its failure would have held back the pages of
        // the site, not just its own.
        QVERIFY(fixture.readPublic(u"index.html"_s).contains(u"Sent when the app ended"_s));
    }

    // A rebuild whose template fails while it renders, on the posts' pages or on the site's own,
    // after a post was renamed: not one file of the public folder changes (although the other
    // pages rendered), the failure is told and stays the site's problem, and the site is not
    // published; the next rebuild that works writes it all and clears the problem.
    void aRenderThatFailsWritesNothing_data()
    {
        // The two rows fail at different stages. The first breaks the template of the posts'
        // pages, the second that of the lists, which comes after the posts have rendered without
        // trouble.
        QTest::addColumn<QString>("page");
        QTest::newRow("post-pages") << u"article.html"_s;
        QTest::newRow("site-pages") << u"articlelist.html"_s;
    }
    void aRenderThatFailsWritesNothing()
    {
        QFETCH(QString, page);
        SiteFixture fixture;
        Model::MyArticleModel *renamed = fixture.addArticle(u"Morning"_s, 3);
        fixture.setTags(renamed, {u"birds"_s});
        fixture.addArticle(u"Evening"_s, 4);
        QVERIFY(QCoro::waitFor(rebuild(*fixture.site, fixture.hooks())));
        // Path and bytes of the whole public folder, taken after a good build. The failed rebuild
        // is measured against this snapshot.
        const QHash<QString, QByteArray> built = fixture.publicFiles();
        // Makes sure that the snapshot holds real pages. Two empty folders would also compare
        // equal.
        QVERIFY(built.contains(u"index.html"_s) && built.contains(u"birds.html"_s) && built.contains(u"rss.xml"_s));

        QFile file(fixture.templatePage(page));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray good = file.readAll();
        file.close();
        // The added expression tries to join a number, which goes wrong only when the page is
        // rendered. The original bytes are kept in order to put the template back later.
        QVERIFY(fixture.rewriteTemplatePage(page, "{{ 5|join }}" + good));
        // The new title would change the pages if they were written. Without it, equal bytes could
        // also mean that the same output had been written again.
        renamed->updateArticle([](Model::ArticleFields &fields) { fields.title = u"Dawn"_s; });
        QSignalSpy posted(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);
        const Result<Render::SiteRebuild::Summary> failed = QCoro::waitFor(rebuild(*fixture.site, fixture.hooks()));
        // Where the failure shows depends on the stage: either the rebuild returns an error, or
        // both posts are counted as failed. One failed post out of two would be wrong, as they
        // share the template.
        QVERIFY(!failed || failed->failed == 2);
        QVERIFY(fixture.publicFiles() == built);
        QVERIFY(!postedNames(posted).contains(Model::NotificationName::publishMyVorlet));
        const QString reason = Render::BuildProblems::shared().reason(fixture.site->id());
        // The stored reason names the template file, so the user can tell which page to mend.
        QVERIFY2(reason.contains(page), qPrintable(reason));
        QVERIFY(!fixture.site->isRebuilding());

        // The rename is not repeated. The mended rebuild has to pick it up from the model,
        // although the failed one already tried to render it.
        QVERIFY(fixture.rewriteTemplatePage(page, good));
        const Result<Render::SiteRebuild::Summary> mended = QCoro::waitFor(rebuild(*fixture.site, fixture.hooks()));
        QVERIFY(mended && mended->failed == 0);
        QVERIFY(Render::BuildProblems::shared().reason(fixture.site->id()).isEmpty());
        QVERIFY(fixture.readPublic(u"index.html"_s).contains(u"Dawn"_s));
        QVERIFY(fixture.readPublic(u"birds.html"_s).contains(u"Dawn"_s));
        // The spy is not cleared in between. The check after the failed rebuild found no publish,
        // so this one comes from the mended rebuild.
        QVERIFY(postedNames(posted).contains(Model::NotificationName::publishMyVorlet));
    }

    // Records are written beside the builds, yet every one is on disk when the rebuild returns,
    // and one that cannot be written counts its article as failed.
    void recordsAreWrittenBeforeTheRebuildEnds()
    {
        SiteFixture fixture;
        QList<Model::MyArticleModel *> posts;
        for (int i = 0; i < 12; ++i)
            posts.append(fixture.addArticle(u"Note %1"_s.arg(i), 20 - i, u"Day *%1*."_s.arg(i)));
        Model::MyArticleModel *unwritable = posts.at(5);
        // This has to come before the first rebuild: mkpath() fails when a file already has that
        // name, and the record would then be written as usual.
        QVERIFY(QDir().mkpath(unwritable->path())); // a folder where its record goes
        StdoutCapture capture;
        const Result<Render::SiteRebuild::Summary> done = QCoro::waitFor(rebuild(*fixture.site, fixture.hooks()));
        QVERIFY(done);
        QCOMPARE(done->failed, 1);
        QVERIFY(capture.hasPlainLine(u"Rebuild vorlet: Field Notes: 1 of 12 articles failed"_s));
        for (const Model::MyArticleModel *post : std::as_const(posts)) {
            if (post == unwritable)
                continue;
            // Read straight after the rebuild returns and without waiting, so a record still being
            // written in the background would be caught here.
            const Result<Model::MyArticleRecord> stored = Model::loadMyArticleRecord(post->path());
            QVERIFY2(stored, qPrintable(post->article().title));
            // Checked before the comparison, since two unset values would compare equal and hide a
            // post that was not rendered.
            QVERIFY(post->fields().contentRendered);
            QCOMPARE(stored->own.contentRendered, post->fields().contentRendered);
        }
        QVERIFY(unwritable->fields().contentRendered); // the model has it all the same
    }

    // A rebuild writes an article record only when its bytes change: a record that holds them
    // already keeps its file, and no temporary file is left beside the records.
    void recordsAreRewrittenOnlyWhenChanged()
    {
        SiteFixture fixture;
        QList<Model::MyArticleModel *> posts;
        for (int i = 0; i < 6; ++i)
            posts.append(fixture.addArticle(u"Note %1"_s.arg(i), 20 - i, u"Day *%1*."_s.arg(i)));
        // Takes the inode number of each record, or 0 when it cannot be read. A new file moved
        // over an old one has another number, because both exist at the same time, while a record
        // left alone keeps its own. Contents alone could not tell a skipped write from an
        // identical one.
        const auto inodes = [&posts] {
            QList<quint64> out;
            for (const Model::MyArticleModel *post : std::as_const(posts)) {
                struct stat info {};
                out.append(::stat(QFile::encodeName(post->path()).constData(), &info) == 0 ? quint64(info.st_ino) : 0);
            }
            return out;
        };
        StdoutCapture capture;
        QVERIFY(QCoro::waitFor(rebuild(*fixture.site, fixture.hooks())));
        const QList<quint64> first = inodes();
        // With a 0 in the list, a record missing after both rebuilds would pass as unchanged.
        QVERIFY(!first.contains(0));

        // Rendered again to the same text, and one to a new text.
        for (Model::MyArticleModel *post : std::as_const(posts))
            post->update([](Model::MyArticleFields &fields) { fields.contentRendered.reset(); });
        // All six posts render again, but only this one has new text. The other five produce the
        // bytes their records already hold, so of the six inode numbers only the one at index 2
        // may change.
        posts.at(2)->updateArticle([](Model::ArticleFields &fields) { fields.content = u"Another *day*."_s; });
        QVERIFY(QCoro::waitFor(rebuild(*fixture.site, fixture.hooks())));
        const QList<quint64> second = inodes();
        for (qsizetype i = 0; i < posts.size(); ++i) {
            if (i == 2)
                QVERIFY(second.at(i) != first.at(i));
            else
                QCOMPARE(second.at(i), first.at(i));
        }
        const Result<Model::MyArticleRecord> changed = Model::loadMyArticleRecord(posts.at(2)->path());
        QVERIFY(changed);
        // The record must hold the new HTML, not merely be a new file: "*day*" in the text becomes
        // an em element.
        QVERIFY(changed->own.contentRendered && changed->own.contentRendered->contains(u"<em>day</em>"_s));
        const QStringList left = QDir(QFileInfo(posts.first()->path()).absolutePath()).entryList(QDir::Files);
        for (const QString &name : left)
            QVERIFY2(name.endsWith(u".json"_s) && !name.contains(u".tmp"_s), qPrintable(name));
    }

    // A rebuild ended by SIGKILL at any moment leaves every record whole: the library loads with
    // every post, and what the rebuild left (its journal, temporary files) goes at that load and
    // the sweep after it.
    void aKillAtAnyMomentOfARebuildLeavesEveryRecordWhole()
    {
        SiteFixture fixture;
        // Enough posts for the writing to take a while, so that a kill has a chance to land in the
        // middle of it.
        constexpr int posts = 40;
        for (int i = 0; i < posts; ++i)
            fixture.addArticle(u"Note %1"_s.arg(i), 50 - i, u"Day *%1*."_s.arg(i));
        {
            StdoutCapture capture;
            QVERIFY(QCoro::waitFor(rebuild(*fixture.site, fixture.hooks())));
        }
        // The child is given nothing but two paths, so the site's own record has to be on disk as
        // well as those of the posts.
        QVERIFY(Model::saveMyVorletRecord(fixture.site->record(), fixture.site->recordPath()));
        const QString records = fixture.site->articlesPath();
        // The rounds share one library, so each starts from what the last kill left once it has
        // been loaded and swept. Damage that one round left behind would show in the next.
        for (int round = 0; round < 6; ++round) {
            QProcess child;
            // The child is a separate program whose path is set at build time. A kill has to end a
            // whole process, which cannot be done to the test itself.
            child.start(QStringLiteral(REBUILD_CHILD), {fixture.root(), fixture.site->basePath()});
            QVERIFY(child.waitForStarted());
            // Its first rebuild done, a later one is ended wherever it is.
            QByteArray output;
            // Output is gathered across reads because the marker may arrive in pieces. A wait that
            // runs out just goes round again, and a child that ends early stops the loop through
            // its state.
            while (!output.contains("rebuilt 0\n") && child.state() == QProcess::Running) {
                child.waitForReadyRead(1000);
                output += child.readAllStandardOutput();
            }
            // If the child ended before its first rebuild, the test stops here with what it wrote
            // to its error output.
            QVERIFY2(output.contains("rebuilt 0\n"), child.readAllStandardError().constData());
            // Between 0 and 199 ms, drawn anew for each round. The delay is logged, since a
            // failure cannot be repeated without knowing roughly when the kill came.
            const int afterMs = QRandomGenerator::global()->bounded(200);
            qInfo("round %d: killed %d ms after its first rebuild", round, afterMs);
            QTest::qWait(afterMs);
            ::kill(pid_t(child.processId()), SIGKILL);
            // The process must be gone before the folder is read, or its last writes could still
            // be under way.
            QVERIFY(child.waitForFinished());

            // Hidden files are included, as temporary files may have names that a plain listing
            // leaves out.
            const QFileInfoList left = QDir(records).entryInfoList(QDir::Files | QDir::Hidden);
            int whole = 0;
            for (const QFileInfo &file : left) {
                // Other files are allowed at this point, since the load and the sweep are still to
                // come. The files named as records must all load, and there must be 40 of them, so
                // neither a torn nor a lost record passes.
                if (file.suffix() == u"json"_s) {
                    QVERIFY2(Model::loadMyArticleRecord(file.filePath()), qPrintable(file.fileName()));
                    ++whole;
                }
            }
            QCOMPARE(whole, posts);
            const Result<Model::MyVorletModel *> loaded = Publish::loadMyVorlet(fixture.site->basePath(), {}, {}, false);
            QVERIFY(loaded);
            // The load hands over a plain pointer. Holding it here frees the model at the end of
            // the round.
            const std::unique_ptr<Model::MyVorletModel> site(*loaded);
            // A site without a list of articles counts as zero posts, so it fails the comparison
            // instead of being read as a missing value.
            QCOMPARE(site->articles().value_or(QList<Model::MyArticleModel *>()).size(), posts);
            (void)Render::Leftovers::removeTemporaries(records, false);
            // Looked at only after both the load and the sweep, as each removes a part of what the
            // kill left. From here on nothing but records may remain.
            for (const QString &name : QDir(records).entryList(QDir::Files | QDir::Hidden))
                QVERIFY2(name.endsWith(u".json"_s) && !name.contains(u".tmp"_s), qPrintable(name));
        }
    }

    // Posts loaded from their records hold no text until a build asks; the build still gets it
    // all, and the records it writes keep their text and HTML.
    void postsLoadedFromTheirRecordsKeepTheirTextThroughARebuild()
    {
        SiteFixture fixture;
        for (int i = 0; i < 3; ++i)
            fixture.addArticle(u"Note %1"_s.arg(i), 10 - i, u"Day *%1* of the walk."_s.arg(i));
        StdoutCapture capture;
        QVERIFY(QCoro::waitFor(rebuild(*fixture.site, fixture.hooks())));
        QList<Model::MyArticleRecord> stored;
        QList<Model::MyArticleModel *> loaded;
        for (const Model::MyArticleModel *post : *fixture.site->articles()) {
            // The records of the first rebuild serve twice: as the source of the new models and as
            // the copy that the files are compared with at the end.
            const Result<Model::MyArticleRecord> record = Model::loadMyArticleRecord(post->path());
            QVERIFY(record && record->own.contentRendered);
            stored.append(*record);
            // InRecord makes a model that knows its record but does not hold the text in memory,
            // like a post in a library that was just opened.
            loaded.append(new Model::MyArticleModel(*record, Model::MyArticleModel::Body::InRecord));
        }
        fixture.site->setArticles(loaded);
        // One post to render again, so its record is written by the build.
        loaded.at(1)->update([](Model::MyArticleFields &fields) { fields.contentRendered.reset(); });
        // The update brought the text of post 1 into memory, while posts 0 and 2 still have theirs
        // only on disk. The rebuild therefore meets both kinds.
        for (const Model::MyArticleModel *post : std::as_const(loaded))
            QCOMPARE(post->isBodyLoaded(), post == loaded.at(1));

        QVERIFY(QCoro::waitFor(rebuild(*fixture.site, fixture.hooks())));
        QStringList published;
        for (const QJsonValue &article : QJsonDocument::fromJson(fixture.readPublic(u"vorlet.json"_s).toUtf8())
                                             .object().value(u"articles"_s).toArray())
            published.append(article.toObject().value(u"content"_s).toString());
        QStringList texts;
        for (qsizetype i = 0; i < loaded.size(); ++i) {
            // The whole record is compared, not just its text. A post saved without its body
            // loaded would lose its text here, and post 1, rendered anew, must come out the same
            // as before.
            QCOMPARE(Model::loadMyArticleRecord(loaded.at(i)->path()).value(), stored.at(i));
            texts.append(stored.at(i).article.content);
        }
        // The lists are compared in order, so this checks the sequence in vorlet.json along with
        // the texts. A post built without its text would show as an empty entry.
        QCOMPARE(published, texts);
    }

    // A post whose text is not in memory and whose record cannot be read back (gone, cut short,
    // another post's in its place) is not built: its page keeps its bytes, the rebuild names it
    // and the site is not published.
    void postsWhoseTextCannotBeReadAreNotBuilt_data()
    {
        // Three ways for a record to be of no use: no file, a file that is not complete, and a
        // complete file that belongs to another post. The last one loads without an error, so it
        // can only be told apart by whose record it is.
        QTest::addColumn<QString>("damage");
        QTest::newRow("record-removed") << u"remove"_s;
        QTest::newRow("record-cut-in-half") << u"cut"_s;
        QTest::newRow("another-post's-record") << u"swap"_s;
    }
    void postsWhoseTextCannotBeReadAreNotBuilt()
    {
        QFETCH(QString, damage);
        SiteFixture fixture;
        for (int i = 0; i < 3; ++i)
            fixture.addArticle(u"Note %1"_s.arg(i), 10 - i, u"Day *%1* of the walk, with more words."_s.arg(i));
        StdoutCapture capture;
        QVERIFY(QCoro::waitFor(rebuild(*fixture.site, fixture.hooks())));
        QList<Model::MyArticleModel *> loaded;
        for (const Model::MyArticleModel *post : *fixture.site->articles())
            loaded.append(new Model::MyArticleModel(*Model::loadMyArticleRecord(post->path()),
                                                    Model::MyArticleModel::Body::InRecord));
        fixture.site->setArticles(loaded);
        Model::MyArticleModel *damaged = loaded.at(1);
        const QString page = fixture.filePath(damaged, u"index.html"_s);
        QFile pageFile(page);
        QVERIFY(pageFile.open(QIODevice::ReadOnly));
        // The bytes from the good build. The page must still hold them after the failed one,
        // rather than an empty article.
        const QByteArray before = pageFile.readAll();
        pageFile.close();
        // The damage comes before the posts are updated below. An update can bring the text into
        // memory, as the test before this one shows, and there would then be nothing left to read
        // back.
        if (damage == u"remove"_s) {
            QVERIFY(QFile::remove(damaged->path()));
        } else if (damage == u"cut"_s) {
            QFile record(damaged->path());
            QVERIFY(record.resize(record.size() / 2));
        } else {
            // QFile::copy() does not write over an existing file, so the old record has to go
            // first.
            QVERIFY(QFile::remove(damaged->path()));
            QVERIFY(QFile::copy(loaded.at(0)->path(), damaged->path()));
        }
        // Built again in full, as after a template change.
        for (Model::MyArticleModel *post : std::as_const(loaded))
            post->update([](Model::MyArticleFields &fields) { fields.contentRendered.reset(); });

        QSignalSpy posted(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);
        const Result<Render::SiteRebuild::Summary> done = QCoro::waitFor(rebuild(*fixture.site, fixture.hooks()));
        QVERIFY(done);
        // All three posts were set to render again, but only the damaged one may fail. The other
        // two have to find their text in their records.
        QCOMPARE(done->failed, 1);
        // Only the start of the reason is compared, because what follows may differ with the kind
        // of damage.
        QVERIFY2(done->reason.startsWith(u"\u201CNote 1\u201D: The text of the post could not be read"_s),
                 qPrintable(done->reason));
        QVERIFY(pageFile.open(QIODevice::ReadOnly));
        QCOMPARE(pageFile.readAll(), before);
        QVERIFY(!postedNames(posted).contains(Model::NotificationName::publishMyVorlet));
        QCOMPARE(Render::BuildProblems::shared().reason(fixture.site->id()), done->reason);
        // The site's pages stay as the last good build left them.
        QVERIFY(fixture.readPublic(u"index.html"_s).contains(u"Note 0"_s));
    }

    // Two rebuilds of one site take turns: the second starts once the first has written its
    // last page and asked for the publish, so neither writes over the other halfway.
    void rebuildsOfOneSiteTakeTurns()
    {
        SiteFixture fixture;
        for (int i = 0; i < 6; ++i)
            fixture.addArticle(u"Note %1"_s.arg(i), 10 - i, u"Day %1."_s.arg(i));
        QStringList events;
        Render::SiteBuildHooks hooks = fixture.hooks();
        // The original function is kept by value before the hook is replaced. Calling
        // hooks.templateNamed from inside the new one would make it call itself.
        const auto lookUp = hooks.templateNamed;
        hooks.templateNamed = [lookUp, &events](const QString &name) {
            events.append(u"template"_s);
            return lookUp(name);
        };
        // The connection is tied to the test object, which outlives the local list of events. It
        // is therefore cut by hand below, or a publish in a later test would write to a list that
        // is gone.
        QMetaObject::Connection posted = connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted,
                                                 this, [&events](const QString &name) {
                                                     if (name == Model::NotificationName::publishMyVorlet)
                                                         events.append(u"publish"_s);
                                                 });
        StdoutCapture capture;
        // Both rebuilds are started before either is waited for, so the second is asked for while
        // the first is still at work. Waiting in between would test nothing.
        auto first = rebuild(*fixture.site, hooks);
        auto second = rebuild(*fixture.site, hooks);
        QVERIFY(QCoro::waitFor(std::move(first)));
        QVERIFY(QCoro::waitFor(std::move(second)));
        disconnect(posted);
        // Each rebuild looks its template up for the articles and again for the site's pages.
        QCOMPARE(events, (QStringList{u"template"_s, u"template"_s, u"publish"_s, u"template"_s, u"template"_s,
                                      u"publish"_s}));
        QVERIFY(!fixture.site->isRebuilding());
    }

    void missingTemplateBuildsNothing()
    {
        SiteFixture fixture;
        Model::MyArticleModel *article = fixture.addArticle(u"Post"_s, 1);
        // Gives the site the name of a template that the lookup does not find. The article itself
        // is in order, so whatever fails comes from the template alone.
        fixture.site->update([](Model::MyVorletRecord &r) { r.templateName = u"Gone"_s; });
        StdoutCapture capture;
        const Result<Render::SiteRebuild::Summary> done = QCoro::waitFor(rebuild(*fixture.site, fixture.hooks()));
        // Unlike a post that fails, this ends the rebuild with an error and no summary, because no
        // article can be built without a template.
        QVERIFY(!done);
        QCOMPARE(done.error().kind, VorletError::MissingTemplateError);
        QVERIFY(!QFile::exists(fixture.filePath(article, u"index.html"_s)));
        // Leaving early must release both the site's own busy flag and the shared progress.
        // Otherwise the site would seem to be rebuilding from then on.
        QVERIFY(!fixture.site->isRebuilding());
        QVERIFY(!Render::RebuildProgress::shared().isRebuilding());
        // The error goes to the caller only. No notice is shown, neither that of a finished
        // rebuild nor that of an incomplete one.
        QCOMPARE(fixture.notices, QStringList());
    }

    // The library's folder is gone while the folder chosen for it is still there and writable:
    // a rebuild makes no folder where the library should be, and says it failed.
    void unreachableLibraryGetsNoFallbackFolder()
    {
        SiteFixture fixture;
        fixture.addArticle(u"Post"_s, 1);
        fixture.addArticle(u"Another"_s, 2);
        // The path is taken before the folder is removed, so the check at the end looks at the
        // same place.
        const QString library = fixture.root();
        QVERIFY(QDir(library).removeRecursively());
        // Confirms that the library counts as unreachable. If it did not, making the folder again
        // would be the right thing to do and the test would prove nothing.
        QVERIFY(Model::URLUtils::unavailableLibraryLocation());
        StdoutCapture capture;
        const Result<Render::SiteRebuild::Summary> done = QCoro::waitFor(rebuild(*fixture.site, fixture.hooks()));
        // The rebuild may give up as a whole or fail both posts one by one. A success, or only one
        // failed post, would mean that something was written somewhere.
        QVERIFY(!done || done->failed == 2);
        QVERIFY2(!QFileInfo::exists(library), qPrintable(library));
        QVERIFY(!fixture.site->isRebuilding());
    }

    void windowSubtitle_data()
    {
        // Long names keep their first three and last four characters, so "abcdefgh1234" becomes
        // "abc...1234". A name of three characters is shown whole, and an empty one leaves just
        // the scheme.
        QTest::addColumn<QString>("ipns");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("long-name") << u"abcdefgh1234"_s << u"ipns://abc...1234"_s;
        QTest::newRow("short-name") << u"abc"_s << u"ipns://abc"_s;
        QTest::newRow("empty-name") << QString() << u"ipns://"_s;
    }
    void windowSubtitle()
    {
        QFETCH(QString, ipns);
        QFETCH(QString, subtitle);
        // A function of the name alone, so this test needs no fixture and no rebuild.
        QCOMPARE(Render::SiteRebuild::windowSubtitle(ipns), subtitle);
    }
};

// Makes the application object, whose event loop the waits above depend on, and runs the slots.
// The include after it brings in the meta-object code, which is needed because a class with
// Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestSiteRebuild)
#include "tst_siterebuild.moc"
