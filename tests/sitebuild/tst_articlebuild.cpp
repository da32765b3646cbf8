/*
 * Builds single articles of a throwaway site and checks what a build leaves behind: the files in
 * the public folder, the stored record, the printed timing lines, the posted notification and the
 * recorded build problem. Each test makes its own SiteFixture, adds articles to it and runs the
 * build to its end through one helper, then reads the results back from disk or from the captured
 * output. Spies and captures have to exist before the build starts, since they see only what
 * happens after they are made. The last test also runs a rebuild of the whole site, to compare how
 * often the local API is asked.
 */
#include "sitefixture.h"

#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <sitebuild/articlebuild.h>
#include <sitebuild/buildproblems.h>
#include <sitebuild/siterebuild.h>
#include <rendermedia/stdoutcapture.h>

#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using Render::ArticleBuild;

class TestArticleBuild final : public QObject
{
    Q_OBJECT

private:
    // Blocks until the build coroutine has finished, so the checks after it see its final state.
    // The fixture's hooks answer every request for an identifier with an error, so these builds
    // run without a node.
    static Result<> build(SiteFixture &fixture, Model::MyArticleModel *article)
    {
        return QCoro::waitFor(ArticleBuild::savePublic(*article, fixture.hooks(), {}));
    }
    // The step names of the timing lines printed for `title`, in order.
    static QStringList timingSteps(StdoutCapture &capture, const QString &title)
    {
        // Matches a whole line, quotes included: "HeroGrid for Ridge took: 0.012 seconds" gives
        // HeroGrid. The title is escaped so that characters with a meaning in a pattern are taken
        // literally.
        const QRegularExpression line(u"^\"(\\w+) for "_s + QRegularExpression::escape(title)
                                      + u" took: \\d+\\.\\d{3} seconds\"$"_s);
        QStringList steps;
        for (const QString &text : capture.lines()) {
            if (const QRegularExpressionMatch match = line.match(text); match.hasMatch())
                steps.append(match.captured(1));
        }
        return steps;
    }
    static int builtNotifications(const QSignalSpy &spy, const QObject *article)
    {
        int count = 0;
        // A spy keeps one argument list per emission: argument 0 is the notification's name,
        // argument 1 the object it is about. Comparing the pointer leaves out notifications about
        // other objects.
        for (const QList<QVariant> &call : spy) {
            if (call.at(0).toString() == Model::NotificationName::myArticleBuilt
                && call.at(1).value<QObject *>() == article)
                ++count;
        }
        return count;
    }
    static QString readFile(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty text, so a missing file fails the
        // comparisons with expected text below.
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

private Q_SLOTS:
    void stepsInOrderWithOneNotification()
    {
        SiteFixture fixture;
        Model::MyArticleModel *article = fixture.addArticle(u"Ridge"_s, 3, u"# Up\n\nThe *path* climbs."_s);
        QSignalSpy posted(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);
        StdoutCapture capture;
        const Result<> built = build(fixture, article);
        QVERIFY2(built, qPrintable(built ? QString() : built.error().message));
        // Keeps the event loop running until the count is 1, so a notification delivered only
        // after the build has returned is counted too.
        QTRY_COMPARE(builtNotifications(posted, article), 1);

        // The whole list is compared, so a missing, repeated or misplaced step fails the test.
        QCOMPARE(timingSteps(capture, u"Ridge"_s),
                 (QStringList{u"ContentRendered"_s, u"SaveCoverImage"_s, u"CoverImageCID"_s, ArticleBuild::attachmentCidsStep,
                              u"VideoThumbnail"_s, u"NFTMetadata"_s, u"ArticleHTML"_s, u"HeroGrid"_s,
                              u"HeroImageSize"_s, ArticleBuild::slugFolderStep}));
        QVERIFY(capture.hasDebugLine(u"Sending notification: myArticleBuilt "_s + article->idString() + u" Ridge"_s));
        QVERIFY(article->fields().contentRendered->contains(u"<em>path</em>"_s));
        // Read back from disk, because the model in memory would show the rendered text even if it
        // had never been saved.
        const auto stored = Model::loadMyArticleRecord(article->path());
        QVERIFY(stored);
        QCOMPARE(stored->own.contentRendered, article->fields().contentRendered);
        for (const QString &name : {u"index.html"_s, u"simple.html"_s, u"article.json"_s})
            QVERIFY2(QFile::exists(fixture.filePath(article, name)), qPrintable(name));
        QVERIFY(readFile(fixture.filePath(article, u"index.html"_s)).contains(u"<em>path</em>"_s));
        // The Markdown file holds the title, a blank line and the source text as typed, not the
        // rendered HTML.
        QCOMPARE(readFile(fixture.filePath(article, u"article.md"_s)), u"Ridge\n\n# Up\n\nThe *path* climbs."_s);
    }

    // A post whose page fails while it renders (its template includes a page that is not there)
    // changes nothing of its folder nor of its copy under its slug, although its text changed:
    // the build fails and the site's row names the post until a build of it goes through.
    void aPageThatFailsWhileRenderingWritesNothing()
    {
        SiteFixture fixture;
        Model::MyArticleModel *article = fixture.addArticle(u"Ridge"_s, 3, u"The *path* climbs."_s);
        article->update([](Model::MyArticleFields &fields) { fields.slug = u"ridge"_s; });
        QVERIFY(build(fixture, article));
        // Paths and bytes of the whole public folder, kept to compare with after the failed build.
        const QHash<QString, QByteArray> built = fixture.publicFiles();
        const QString folder = article->idString() + u'/';
        QVERIFY(built.contains(folder + u"index.html"_s) && built.contains(folder + u"article.md"_s)
                && built.contains(folder + u"article.json"_s) && built.contains(u"ridge/index.html"_s));

        QFile page(fixture.templatePage(u"article.html"_s));
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray good = page.readAll();
        page.close();
        // Returns true only once the store hands out a newly loaded template; building earlier
        // could still use the good page.
        QVERIFY(fixture.rewriteTemplatePage(u"article.html"_s, good + "{% include \"gone.html\" %}"));
        article->updateArticle([](Model::ArticleFields &fields) { fields.content = u"The *path* falls."_s; });
        // Drops the HTML made from the old text, so the next build has the new text to render.
        article->update([](Model::MyArticleFields &fields) { fields.contentRendered.reset(); });
        const Result<> failed = build(fixture, article);
        QVERIFY(!failed);
        QVERIFY2(failed.error().message.contains(u"gone.html"_s), qPrintable(failed.error().message));
        // Equal maps mean that no file was added, lost or altered, in the article's folder or
        // under its slug.
        QVERIFY(fixture.publicFiles() == built);
        // The problem list is shared by the whole process and looked up by site id, which is the
        // same for every fixture. The successful build below has to clear the entry again.
        QVERIFY(Render::BuildProblems::shared().reason(fixture.site->id()).contains(u"Ridge"_s));

        QVERIFY(fixture.rewriteTemplatePage(u"article.html"_s, good));
        QVERIFY(build(fixture, article));
        QVERIFY(Render::BuildProblems::shared().reason(fixture.site->id()).isEmpty());
        QVERIFY(readFile(fixture.filePath(article, u"article.md"_s)).contains(u"falls"_s));
        QVERIFY(readFile(fixture.publicPath(u"ridge/index.html"_s)).contains(u"falls"_s));
    }

    void emptyArticleBuilds()
    {
        SiteFixture fixture;
        // The text is empty but not null. The fixture puts its default sentence in place of null
        // content only, so this article really has no text.
        Model::MyArticleModel *article = fixture.addArticle(u"Blank"_s, 3, u""_s);
        StdoutCapture capture;
        QVERIFY(build(fixture, article));
        QVERIFY(!article->fields().contentRendered);
        QCOMPARE(readFile(fixture.filePath(article, u"article.md"_s)), u"Blank\n\n"_s);
        QVERIFY(capture.hasDebugLine(u"CID Update for Blank: NOT NEEDED"_s));
    }

    void missingTemplateStopsAtMetadata()
    {
        SiteFixture fixture;
        fixture.site->update([](Model::MyVorletRecord &r) { r.templateName = u"Gone"_s; });
        Model::MyArticleModel *article = fixture.addArticle(u"Orphan"_s, 3);
        QSignalSpy posted(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);
        StdoutCapture capture;
        const Result<> built = build(fixture, article);
        QVERIFY(!built);
        QCOMPARE(built.error().kind, VorletError::MissingTemplateError);
        // The steps before the metadata need no template and still finish. In the order checked by
        // the first test, NFTMetadata comes right after VideoThumbnail.
        QCOMPARE(timingSteps(capture, u"Orphan"_s).constLast(), u"VideoThumbnail"_s);
        QVERIFY(!QFile::exists(fixture.filePath(article, u"index.html"_s)));
        // Delivers anything still queued before counting; without it a late notification would go
        // unnoticed and the zero would prove little.
        QCoreApplication::processEvents();
        QCOMPARE(builtNotifications(posted, article), 0);
    }

    void finderFileLeavesAttachments_data()
    {
        QTest::addColumn<QStringList>("attachments");
        QTest::addColumn<QStringList>("expected");
        // Dropping the Finder file also sorts what is left: b, .DS_Store, a becomes a, b. The next
        // row shows that a list without it keeps its order, b before a.
        QTest::newRow("finder-file-listed") << QStringList{u"b.png"_s, u".DS_Store"_s, u"a.png"_s}
                                            << QStringList{u"a.png"_s, u"b.png"_s};
        QTest::newRow("order-kept-without-it") << QStringList{u"b.png"_s, u"a.png"_s}
                                               << QStringList{u"b.png"_s, u"a.png"_s};
    }
    void finderFileLeavesAttachments()
    {
        QFETCH(QStringList, attachments);
        QFETCH(QStringList, expected);
        SiteFixture fixture;
        Model::MyArticleModel *article = fixture.addArticle(u"Pictures"_s, 3);
        fixture.attach(article, attachments);
        for (const QString &name : attachments)
            fixture.writeImage(article, name, QSize(40, 30), Qt::blue);
        StdoutCapture capture;
        QVERIFY(build(fixture, article));
        QCOMPARE(article->article().attachments.value_or(QStringList()), expected);
        QVERIFY(!QFile::exists(fixture.filePath(article, u".DS_Store"_s)));
        // Only a changed list has to reach the stored record; the other row makes no claim about
        // the file on disk.
        if (attachments != expected)
            QCOMPARE(Model::loadMyArticleRecord(article->path())->article.attachments.value_or(QStringList()), expected);
    }

    void slugFolder_data()
    {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<bool>("copied");
        QTest::newRow("plain-slug") << u"hello"_s << true;
        // This slug would lead out of the site's folder, to the one above it. The next two rows
        // name a folder the site already uses and a path of two levels.
        QTest::newRow("parent-folder") << u".."_s << false;
        QTest::newRow("site-assets") << u"assets"_s << false;
        QTest::newRow("nested-path") << u"a/b"_s << false;
    }
    void slugFolder()
    {
        QFETCH(QString, slug);
        QFETCH(bool, copied);
        SiteFixture fixture;
        QDir().mkpath(fixture.publicPath(u"assets"_s));
        // Opening for writing creates an empty file, and the temporary object closes it at once.
        // It stands for a site asset that no slug may displace.
        QFile(fixture.publicPath(u"assets/style.css"_s)).open(QIODevice::WriteOnly);
        Model::MyArticleModel *article = fixture.addArticle(u"Slugged"_s, 3);
        article->update([&](Model::MyArticleFields &f) { f.slug = slug; });
        StdoutCapture capture;
        QVERIFY(build(fixture, article));
        QCOMPARE(QFile::exists(fixture.publicPath(slug + u"/index.html"_s)), copied);
        QVERIFY(QFile::exists(fixture.publicPath(u"assets/style.css"_s)));
        QVERIFY(!QFile::exists(fixture.root() + u"/Public/index.html"_s));
        // The removal checks fit only a slug with a copy of its own: with "assets", the folder is
        // meant to stay.
        if (!copied)
            return;
        ArticleBuild::remove(*article);
        QVERIFY(!QFileInfo::exists(fixture.publicPath(slug)));
        QVERIFY(!QFileInfo::exists(article->publicBasePath()));
        QVERIFY(!QFile::exists(article->path()));
        QCOMPARE(fixture.site->articles()->size(), 0);
        // Removal takes the article off the site's list but leaves the object alive, as the checks
        // above still use it, so the test frees it here.
        delete article;
    }

    // The local API is asked to serve the new files once per change the user waits for: after
    // one article's build, and once after a whole rebuild (not once per article); never while
    // it is switched off.
    void apiAskedOncePerChange_data()
    {
        QTest::addColumn<bool>("apiEnabled");
        QTest::addColumn<bool>("rebuild");
        QTest::addColumn<int>("asks");
        QTest::newRow("article-build") << true << false << 1;
        QTest::newRow("article-build-api-off") << false << false << 0;
        // Six articles are built but one ask is expected; asking per article would give six.
        QTest::newRow("rebuild-of-six") << true << true << 1;
        QTest::newRow("rebuild-api-off") << false << true << 0;
    }
    void apiAskedOncePerChange()
    {
        QFETCH(bool, apiEnabled);
        QFETCH(bool, rebuild);
        QFETCH(int, asks);
        SiteFixture fixture;
        QList<Model::MyArticleModel *> articles;
        // The days run from 10 down to 5, so the list starts with the newest article.
        for (int i = 0; i < 6; ++i)
            articles.append(fixture.addArticle(u"Walk %1"_s.arg(i), 10 - i));
        {
            QSettings settings;
            settings.setValue(u"VorletSettingsAPIEnabledKey"_s, apiEnabled);
        }
        int asked = 0;
        Render::SiteBuildHooks hooks = fixture.hooks();
        // Counts into a local variable by reference, which holds because both calls below are
        // waited for before the function returns.
        hooks.relaunchApi = [&asked] { ++asked; };
        StdoutCapture quiet;
        if (rebuild)
            QVERIFY(QCoro::waitFor(Render::SiteRebuild::rebuild(*fixture.site, hooks)));
        else
            QVERIFY(QCoro::waitFor(ArticleBuild::savePublic(*articles.first(), hooks, {})));
        quiet.restore();
        // Removed before the comparison, because a failing QCOMPARE returns at once and would
        // leave the key set for later tests.
        QSettings().remove(u"VorletSettingsAPIEnabledKey"_s);
        QCOMPARE(asked, asks);
    }
};

QTEST_MAIN(TestArticleBuild)
#include "tst_articlebuild.moc"
