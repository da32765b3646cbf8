/*
 * Renders small throwaway sites into a public folder and checks the files that come out: index
 * pages, tag pages, archive, feeds, the site document, robots.txt and what a sweep removes. The
 * usual path is to fill a SiteFixture with articles, run savePublic to its end through
 * QCoro::waitFor, and read the public folder back. A few tests go below that path and call
 * Leftovers, SiteFeed, SiteFiles or archiveOf directly. Rebuild progress, the count of unfinished
 * work and the memory of swept folders belong to the process rather than to a fixture, so tests
 * touching them compare against a starting value or reset what they set.
 */
#include "feedcheck.h"
#include "sitefixture.h"

#include <model/ipfsgateway.h>
#include <model/jsoncoder.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <publish/unfinishedwork.h>
#include <sitebuild/articlebuild.h>
#include <sitebuild/buildpools.h>
#include <sitebuild/leftovers.h>
#include <sitebuild/sitefeed.h>
#include <sitebuild/rebuildprogress.h>
#include <sitebuild/sitefiles.h>
#include <sitebuild/siterender.h>
#include <sitebuild/sitesnapshot.h>
#include <render/template.h>

#include <QBuffer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <atomic>

#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/time.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using Render::SiteRender::savePublic;

// Qt Test runs the private slots as tests and calls a slot named with "_data" first to fill the
// rows for the slot of the same name. The helpers stand outside the slots section so that they are
// not run as tests.
class TestSiteRender final : public QObject
{
    Q_OBJECT

private:
    // Counts list entries by their heading markup, so the result is right only while the list
    // template writes one such heading for an entry and uses it for nothing else.
    static int listedArticles(const QString &html)
    {
        return int(html.count(u"<h2><a href="_s));
    }
    // Gives the ids in the order of the document. Text that does not parse becomes an empty object
    // and so an empty list, which is why a test expecting no ids should look at other files too.
    static QStringList vorletJsonIds(const SiteFixture &fixture)
    {
        QStringList ids;
        const QJsonObject document = QJsonDocument::fromJson(fixture.readPublic(u"vorlet.json"_s).toUtf8()).object();
        for (const QJsonValue &article : document.value(u"articles"_s).toArray())
            ids.append(article.toObject().value(u"id"_s).toString());
        return ids;
    }
    static QString idText(const Model::MyArticleModel *article) { return article->idString(); }

private Q_SLOTS:
    // The list in a row has one number for each expected page, and the numbers add up to the
    // posts: 25 gives 10, 10 and 5. A site without posts still has one page, with nothing on it.
    void pagination_data()
    {
        QTest::addColumn<int>("blogArticles");
        QTest::addColumn<QList<int>>("perPage"); // articles on page1.html, page2.html, ...
        QTest::newRow("empty-site") << 0 << QList<int>{0};
        QTest::newRow("exactly-one-page") << 10 << QList<int>{10};
        QTest::newRow("one-over") << 11 << QList<int>{10, 1};
        QTest::newRow("three-pages") << 25 << QList<int>{10, 10, 5};
    }
    void pagination()
    {
        QFETCH(int, blogArticles);
        QFETCH(QList<int>, perPage);
        SiteFixture fixture;
        // The numbers fall from 100, so Post 00 is the newest and the posts come out in the order
        // they were added.
        for (int i = 0; i < blogArticles; ++i)
            fixture.addArticle(u"Post "_s + QString::number(i).rightJustified(2, u'0'), 100 - i);
        // One article of type Page joins the posts in each row. If it were counted, the row with
        // 10 posts would hold 11 entries and spill onto a second page.
        fixture.addArticle(u"About"_s, 1, u"A page."_s, Model::ArticleType::Page);

        const Result<> rendered = QCoro::waitFor(savePublic(*fixture.site, fixture.hooks()));
        // The conditional keeps error() from being asked of a result that succeeded, whether or
        // not the macro evaluates its message.
        QVERIFY2(rendered, qPrintable(rendered ? QString() : rendered.error().message));

        // Page files count from 1 and the list from 0, hence the "page - 1" below.
        for (int page = 1; page <= perPage.size(); ++page) {
            const QString html = fixture.readPublic(u"page%1.html"_s.arg(page));
            QCOMPARE(listedArticles(html), perPage.at(page - 1));
            QVERIFY(!html.contains(u">About<"_s));
        }
        // The page after the last one must be absent: page4.html for 25 posts, page2.html for an
        // empty site.
        QVERIFY(!QFile::exists(fixture.publicPath(u"page%1.html"_s.arg(perPage.size() + 1))));
        // The index and the first numbered page carry the same text, so a reader who comes back to
        // page 1 by its number sees the same list.
        QCOMPARE(fixture.readPublic(u"index.html"_s), fixture.readPublic(u"page1.html"_s));
        // The position text is looked for only when there is more than one page; for 25 posts it
        // reads "Page 1 of 3".
        if (perPage.size() > 1)
            QVERIFY(fixture.readPublic(u"page1.html"_s).contains(u"Page 1 of %1"_s.arg(perPage.size())));
        // The site document is not paged: it lists all 25 posts of the largest row, and the
        // article of type Page stays out of it.
        QCOMPARE(vorletJsonIds(fixture).size(), blogArticles);
        for (const QString &name : {u"rss.xml"_s, u"robots.txt"_s, u"tags.html"_s, u"archive.html"_s})
            QVERIFY2(QFile::exists(fixture.publicPath(name)), qPrintable(name));
        // None of these articles has audio, so no podcast feed is written. feedsParse covers the
        // case with audio.
        QVERIFY(!QFile::exists(fixture.publicPath(u"podcast.xml"_s)));
    }

    // The rows pin down when an attachment counts as unusable: it is missing, empty, not a regular
    // file, or a small file holding a gateway's error text. Size and text must both fit: the same
    // reply padded to 500 bytes is removed, padded to 1000 it is kept.
    void attachmentCheck_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // "file", "folder", "dangling-link" or "none"
        QTest::addColumn<QByteArray>("bytes");
        // Kept and listed are separate results because they can differ: a folder in the place of
        // the file stays on disk while its article is still left out.
        QTest::addColumn<bool>("fileKept");
        QTest::addColumn<bool>("articleListed");
        QByteArray reply = "ipfs resolve -r /ipfs/QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG/a.png: "
                           "no link named \"a.png\" under QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG";
        QByteArray png;
        {
            // The buffer writes straight into the array. The block ends its life before the bytes
            // are copied into a row, and the pixel values do not matter, only that the picture is
            // small and binary.
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            QImage(2, 2, QImage::Format_RGB32).save(&buffer, "PNG");
        }
        const QString file = u"file"_s;
        QTest::newRow("empty-file") << u"a.png"_s << file << QByteArray("") << false << false;
        QTest::newRow("missing-file") << u"a.png"_s << u"none"_s << QByteArray() << false << false;
        // Padding with blanks sets the size without changing the text, so this row and the one
        // with 1000 bytes differ in length alone.
        QTest::newRow("gateway-error-reply") << u"a.png"_s << file << reply.leftJustified(500, ' ') << false << false;
        // A short text that happens to hold one of the phrases is a user's own file and must
        // survive; one phrase is not enough to call it an error reply.
        QTest::newRow("one-phrase-only") << u"a.txt"_s << file << "no link named here"_ba << true << true;
        QTest::newRow("small-text") << u"a.txt"_s << file << QByteArray(500, 'x') << true << true;
        QTest::newRow("small-binary-picture") << u"a.png"_s << file << png << true << true;
        // The literal knows its own length, so the zero byte at the front does not cut it short:
        // the file has six bytes. They are not valid UTF-8, and such a file must be kept, not
        // taken for a failed one.
        QTest::newRow("small-binary-not-utf8") << u"x.ico"_s << file << "\x00\xff\xfe\x80\xc3\x28"_ba << true << true;
        QTest::newRow("large-file-with-both-phrases") << u"a.png"_s << file << reply.leftJustified(1000, ' ') << true << true;
        // Neither ends the render; the folder is left alone, the link to nothing removed.
        QTest::newRow("folder") << u"a.png"_s << u"folder"_s << QByteArray() << true << false;
        QTest::newRow("dangling-link") << u"a.png"_s << u"dangling-link"_s << QByteArray() << false << false;
        // A name that is not a file of the article's folder is never touched.
        QTest::newRow("outside-folder") << u"../a.png"_s << file << QByteArray("") << true << true;
    }
    // Renders a site with one article under test and one control article. The state of the file on
    // disk and the presence of the article in the lists are then checked apart from each other.
    void attachmentCheck()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, fileKept);
        QFETCH(bool, articleListed);
        SiteFixture fixture;
        Model::MyArticleModel *checked = fixture.addArticle(u"Checked"_s, 10);
        Model::MyArticleModel *other = fixture.addArticle(u"Other"_s, 9);
        fixture.setTags(checked, {u"kept"_s});
        fixture.attach(checked, {name});
        // The control article has no attachments, so it must be listed in each row. A bad
        // attachment may cost its own article the listing but not a neighbour's.
        fixture.attach(other, {});
        const QString path = fixture.filePath(checked, name);
        // The kind "none" matches no branch: the name stays in the article's attachment list with
        // nothing on disk behind it.
        if (kind == u"file"_s)
            fixture.writeFile(checked, name, bytes);
        else if (kind == u"folder"_s)
            QVERIFY(QDir().mkpath(path));
        else if (kind == u"dangling-link"_s)
            QVERIFY(QFile::link(fixture.filePath(checked, u"gone.png"_s), path));

        const Result<> rendered = QCoro::waitFor(savePublic(*fixture.site, fixture.hooks()));
        QVERIFY2(rendered, qPrintable(rendered ? QString() : rendered.error().message));

        // QFileInfo::exists follows links and reports a dangling one as absent, so the link itself
        // is asked for as well. Without that, the "dangling-link" row would pass even if the link
        // were still there.
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), fileKept);
        // The site document and the index must agree on whether the article is shown, so both are
        // held against the same column.
        QCOMPARE(vorletJsonIds(fixture).contains(idText(checked)), articleListed);
        QCOMPARE(fixture.readPublic(u"index.html"_s).contains(u">Checked<"_s), articleListed);
        QVERIFY(vorletJsonIds(fixture).contains(idText(other)));
        // Tag pages and the archive list every article.
        QVERIFY(fixture.readPublic(u"kept.html"_s).contains(u">Checked<"_s));
        QVERIFY(fixture.readPublic(u"archive.html"_s).contains(u">Checked<"_s));
    }

    // Tag keys come from users and turn into file names, so this test mixes ordinary keys with
    // keys that clash with the site's own pages and one that would climb out of the folder.
    void tagPagesAndReservedNames()
    {
        SiteFixture fixture;
        Model::MyArticleModel *post = fixture.addArticle(u"Ridge Walk"_s, 10);
        Model::MyArticleModel *page = fixture.addArticle(u"About Me"_s, 5, u"Hello."_s, Model::ArticleType::Page);
        // "walking" and "birds" are ordinary; "archive" and "page1" would overwrite pages of the
        // site; "../escape" would name a file in the parent folder.
        fixture.setTags(post, {u"walking"_s, u"birds"_s, u"archive"_s, u"page1"_s, u"../escape"_s});
        fixture.setTags(page, {u"walking"_s});
        // Two of the named keys are reserved ones. Having a display name must not bring them back:
        // "Old" and "P" are looked for in the tag list below and must be missing.
        fixture.site->update([](Model::MyVorletRecord &r) {
            r.tags = Model::StringMap{{u"walking"_s, u"Walking"_s}, {u"archive"_s, u"Old"_s}, {u"page2"_s, u"P"_s}};
        });

        const Result<> rendered = QCoro::waitFor(savePublic(*fixture.site, fixture.hooks()));
        QVERIFY(rendered);

        // The tag is carried by a post and by an article of type Page, and its page lists both.
        const QString walking = fixture.readPublic(u"walking.html"_s);
        QVERIFY(walking.contains(u">Ridge Walk<"_s));
        QVERIFY(walking.contains(u">About Me<"_s));
        QVERIFY(walking.contains(u"<title>Field Notes - Walking</title>"_s));
        // A key without a display name shows the key itself.
        QVERIFY(fixture.readPublic(u"birds.html"_s).contains(u"<title>Field Notes - birds</title>"_s));
        // Reserved and unusable keys never become pages.
        QVERIFY(fixture.readPublic(u"archive.html"_s).contains(u"<h1 class=\"list-title\">Archive</h1>"_s));
        // The index page of that name must still be the index. A tag page written over it would
        // carry the tag in its title.
        QVERIFY(!fixture.readPublic(u"page1.html"_s).contains(u"Field Notes - page1"_s));
        QVERIFY(!QFile::exists(fixture.root() + u"/Public/escape.html"_s));
        // The tag list is checked as well as the pages, since an entry for a reserved key would
        // lead to a page that is not about that tag.
        const QString tags = fixture.readPublic(u"tags.html"_s);
        QVERIFY(tags.contains(u">Walking<"_s));
        QVERIFY(!tags.contains(u">Old<"_s));
        QVERIFY(!tags.contains(u">P<"_s));
        // A page is listed by tags and the archive, never by the index or the site document.
        QVERIFY(!fixture.readPublic(u"index.html"_s).contains(u">About Me<"_s));
        QVERIFY(fixture.readPublic(u"archive.html"_s).contains(u">About Me<"_s));
        // Compares the whole list, so it fails on an extra id as well as on a missing one.
        QCOMPARE(vorletJsonIds(fixture), QStringList{idText(post)});
    }

    // A complete render leaves the site's folder holding what the site has: the page and list
    // entry of a tag no post carries any more go, as do pages of earlier renders and the
    // temporaries of a process that ended (found by the first render of the folder); those of a
    // running process, and whatever a link leads to, stay.
    void aCompleteRenderLeavesOnlyWhatTheSiteHas()
    {
        // Only the first post carries "hiking" while both carry "birds". Deleting the first post
        // later leaves one tag without posts and one still in use.
        SiteFixture fixture;
        Model::MyArticleModel *ridge = fixture.addArticle(u"Ridge Walk"_s, 10);
        Model::MyArticleModel *coast = fixture.addArticle(u"Coast Path"_s, 9);
        fixture.setTags(ridge, {u"hiking"_s, u"birds"_s});
        fixture.setTags(coast, {u"birds"_s});
        fixture.site->update([](Model::MyVorletRecord &r) {
            r.tags = Model::StringMap{{u"hiking"_s, u"Hiking"_s}, {u"birds"_s, u"Birds"_s}};
        });
        // A process that has ended, and this one.
        const pid_t ended = ::fork();
        // The child leaves through _exit, which skips the exit handlers and buffers copied from
        // the parent; otherwise the test run would be wound up a second time.
        if (ended == 0)
            ::_exit(0);
        // A failed fork gives -1, and waitpid takes -1 to mean any child. Collecting the child
        // matters: until then its process number is still taken and it would not count as ended.
        QVERIFY(ended > 0);
        ::waitpid(ended, nullptr, 0);
        // The process number is part of a temporary's name, as in "index.html.tmp-" followed by
        // the number and a counter. It is what tells a leftover from a file still being written.
        const QString dead = QString::number(ended);
        const QString alive = QString::number(::getpid());
        QTemporaryDir outside;
        // Makes the folders above the path first, because opening a file does not create them, and
        // reports success only if all four bytes were written.
        const auto write = [](const QString &path) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write("left") == 4;
        };
        // A path together with whether it must still be there after a complete render.
        struct Entry
        {
            QString path;
            bool stays;
        };
        // The leftovers are spread over the places a render writes to: the article records, a
        // post's folder, the public folder and the spare pages. Against them stand a temporary
        // with this process's own number and two files in a folder outside the site, one of them
        // named like a leftover of the ended process.
        const QList<Entry> entries{
            {fixture.site->articlesPath() + u'/' + ridge->idString() + u".json.tmp-"_s + dead + u"-7"_s, false},
            {fixture.filePath(coast, u"article.json.tmp-"_s + dead + u"-12"_s), false},
            {fixture.publicPath(u"index.html.tmp-"_s + dead + u"-3"_s), false},
            {fixture.root() + u"/.PageSpares/"_s + dead + u"-1"_s, false},
            {fixture.publicPath(u"page7.html"_s), false},
            {fixture.filePath(coast, u"index.html.tmp-"_s + alive + u"-4"_s), true},
            {outside.filePath(u"notes.html.tmp-"_s + dead + u"-1"_s), true},
            {outside.filePath(u"kept.html"_s), true},
        };
        // Each file is confirmed as written before the render; otherwise one that was never made
        // would pass for one that was removed.
        for (const Entry &entry : entries)
            QVERIFY2(write(entry.path), qPrintable(entry.path));
        // Links into a folder elsewhere: the links go or stay, what they lead to is not touched.
        QVERIFY(QFile::link(outside.path(), fixture.publicPath(u"elsewhere"_s)));
        // This link has the name of a page the site does not have, so the link is removed as a
        // stale page would be, while the file it points to is kept.
        QVERIFY(QFile::link(outside.filePath(u"kept.html"_s), fixture.publicPath(u"linked.html"_s)));
        QVERIFY(QCoro::waitFor(savePublic(*fixture.site, fixture.hooks())));
        // Shows that the tag page was really there after the first render, which gives its absence
        // after the second one a meaning.
        QVERIFY(fixture.readPublic(u"hiking.html"_s).contains(u">Ridge Walk<"_s));
        for (const Entry &entry : entries)
            QVERIFY2(QFileInfo::exists(entry.path) == entry.stays, qPrintable(entry.path));

        // The post with the only "hiking" goes, as the post menu's Delete takes it.
        const QString ridgeId = idText(ridge); // the post is deleted with it
        Render::ArticleBuild::remove(*ridge);
        // This is a second render of the same folder in the same process, so it goes through the
        // later kind of sweep and not the first one.
        QVERIFY(QCoro::waitFor(savePublic(*fixture.site, fixture.hooks())));

        QVERIFY(!QFileInfo::exists(fixture.publicPath(u"hiking.html"_s)));
        const QString tags = fixture.readPublic(u"tags.html"_s);
        QVERIFY(tags.contains(u">Birds<"_s));
        QVERIFY(!tags.contains(u"Hiking"_s) && !tags.contains(u"hiking.html"_s));
        // The deleted post's id would appear in any link to it, so its absence shows that the
        // shared lists were written anew and not just that the post's own folder went.
        for (const QString &page : {u"index.html"_s, u"birds.html"_s, u"tags.html"_s, u"archive.html"_s})
            QVERIFY2(!fixture.readPublic(page).contains(ridgeId), qPrintable(page));
        // Only the entries that stay are checked again: the others were seen to be gone after the
        // first render.
        for (const Entry &entry : entries) {
            if (entry.stays)
                QVERIFY2(QFileInfo::exists(entry.path), qPrintable(entry.path));
        }
        // The two links end differently: the one named like a page is removed, the one that leads
        // to a folder remains a link.
        QVERIFY(!QFileInfo(fixture.publicPath(u"linked.html"_s)).isSymLink());
        QVERIFY(QFileInfo(fixture.publicPath(u"elsewhere"_s)).isSymLink());
    }

    // After the first sweep of a folder in this process, a complete render removes the pages
    // that earlier renders wrote, that one which failed too, and it does not write again.
    void laterSweepsRemoveWhatEarlierRendersWrote()
    {
        // Works on a bare folder without a site or a render, so the sweep's own bookkeeping is
        // tested alone. The folder must be new to this process for the first call to count as a
        // first sweep.
        QTemporaryDir folder;
        const auto page = [&](const QString &name) -> QString { return folder.filePath(name); };
        const auto write = [&](const QString &name) {
            QFile file(page(name));
            return file.open(QIODevice::WriteOnly) && file.write("p") == 1;
        };
        for (const QString &name : {u"index.html"_s, u"page1.html"_s, u"page2.html"_s, u"old.html"_s})
            QVERIFY(write(name));
        // The result is the number of files removed. Four were written and three are named as
        // current, which leaves old.html.
        QCOMPARE(Render::Leftovers::sweepPublicFolder(folder.path(), {u"index.html"_s, u"page1.html"_s, u"page2.html"_s},
                                                      {}, {}, {}),
                 1); // the first sweep lists the folder: a page of an earlier process goes
        QVERIFY(!QFileInfo::exists(page(u"old.html"_s)));
        // A render that failed after it wrote a third index page.
        QVERIFY(write(u"page3.html"_s));
        // Hands over the names that a render wrote without reaching its own sweep. This is how
        // page3.html becomes known to the next sweep.
        Render::Leftovers::noteUnsweptPages(folder.path(), {u"index.html"_s, u"page1.html"_s, u"page3.html"_s});
        // Two files go: page2.html, which the first sweep kept as current and this one no longer
        // names, and page3.html, known from the note above.
        QCOMPARE(Render::Leftovers::sweepPublicFolder(folder.path(), {u"index.html"_s, u"page1.html"_s}, {}, {}, {}), 2);
        // The folder's real contents are compared too, so that the right number of wrong files
        // would not pass.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), (QStringList{u"index.html"_s, u"page1.html"_s}));
    }

    // The folder of a post the site does not list, left by a send or an import that an ended
    // process cut off, goes with the next render; a folder made by this process (a post being
    // imported now), one whose post has a record (a record that did not load), a folder not
    // named as a post's, and a link stay, and what the link leads to is not touched.
    void aRenderSweepsPostFoldersAnEndedProcessLeft()
    {
        // The sweep has to tell abandoned folders from ones still in use, so there is one folder
        // for each reason to stay and a single one that should go.
        SiteFixture fixture;
        Model::MyArticleModel *listed = fixture.addArticle(u"Ridge Walk"_s, 10);
        QTemporaryDir outside;
        // Makes a folder with two files and, for an earlier one, sets its times back. It returns
        // false if any step fails, so that a folder that is only half prepared ends the test.
        const auto postFolder = [&](const QString &name, bool earlier) {
            const QString folder = fixture.publicPath(name);
            QDir().mkpath(folder);
            for (const QString &file : {u"photo.jpg"_s, u"index.html"_s}) {
                QFile made(folder + u'/' + file);
                if (!made.open(QIODevice::WriteOnly) || made.write("made") != 4)
                    return false;
            }
            // The pair is access time and modification time, both 3600 seconds back. It is set
            // after the files are made, because adding a file to a folder renews the folder's
            // modification time.
            const timeval hourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            return !earlier || ::utimes(QFile::encodeName(folder).constData(), hourAgo) == 0;
        };
        // Encodes the id as the model does. The lower-case spelling of the same id, used further
        // down, does not count as a post's folder name, so the case of the letters matters.
        const auto newId = [] { return Model::JSONCoder::encodeUuid(QUuid::createUuid()); };
        const QString cutImport = newId();
        const QString importNow = newId();
        const QString unreadable = newId();
        QVERIFY(postFolder(cutImport, true));
        QVERIFY(postFolder(importNow, false));
        QVERIFY(postFolder(unreadable, true));
        QVERIFY(postFolder(u"downloads"_s, true));
        QVERIFY(postFolder(cutImport.toLower(), true));
        // The record is cut off in the middle and cannot be parsed. That a file of this name
        // exists is enough to keep the folder, so a damaged record does not cost the user the
        // post's files.
        QFile record(fixture.site->articlesPath() + u'/' + unreadable + u".json"_s);
        QVERIFY(record.open(QIODevice::WriteOnly) && record.write("{\"id\": ") > 0);
        record.close();
        // The link has a valid post name and no record, so only the fact that it is a link can
        // keep it from being removed.
        const QString link = newId();
        QVERIFY(QFile::link(outside.path(), fixture.publicPath(link)));
        QFile kept(outside.filePath(u"kept.txt"_s));
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("kept") == 4);
        kept.close();

        QVERIFY(QCoro::waitFor(savePublic(*fixture.site, fixture.hooks())));
        QVERIFY(!QFileInfo::exists(fixture.publicPath(cutImport)));
        // Looks for a file inside each folder and not just the folder, so one that was emptied but
        // left standing would be noticed.
        for (const QString &stays : {importNow, unreadable, u"downloads"_s, cutImport.toLower()})
            QVERIFY2(QFileInfo::exists(fixture.publicPath(stays) + u"/index.html"_s), qPrintable(stays));
        QVERIFY(QFileInfo(fixture.publicPath(listed->idString())).isDir());
        QVERIFY(QFileInfo(fixture.publicPath(link)).isSymLink());
        QVERIFY(QFileInfo::exists(outside.filePath(u"kept.txt"_s)));
    }

    // A render asked for (after a send or a delete) is unfinished work from the ask to its last
    // page, also while it waits for the site's turn; an application that goes meanwhile waits
    // for its jobs first, so none is left running while the application is torn down.
    void aRenderCountsForTheQuitAndEndsBeforeTheApplication()
    {
        // Forty posts give the render enough work that it is likely to be still running when the
        // jobs are waited for below.
        SiteFixture fixture;
        for (int i = 0; i < 40; ++i)
            fixture.addArticle(u"Note %1"_s.arg(i), 50 - i);
        // The count is shared by the whole process, so the test compares with its value at the
        // start and not with zero.
        const int before = Publish::UnfinishedWork::count();
        // Takes the site's turn before the render asks for it. The render then has to queue, which
        // makes the waiting phase last as long as the test needs it.
        std::optional<Ipfs::ActorQueue::Turn> held = QCoro::waitFor(Render::SiteRender::enterSite(fixture.site->id()));
        auto waiting = savePublic(*fixture.site, fixture.hooks());
        // The count rises with the call itself, while the turn is still held. A quit that looks at
        // it now already knows of the render.
        QCOMPARE(Publish::UnfinishedWork::count(), before + 1);
        QVERIFY(!QFileInfo::exists(fixture.publicPath(u"index.html"_s)));
        // Emptying the optional destroys the turn and so gives it up, and the render can start.
        // Without this the wait below would run into its time limit.
        held.reset();
        // No event loop from here, as after the application's has ended.
        QTRY_VERIFY(!fixture.busyStates.isEmpty() && fixture.busyStates.constFirst());
        // The wait above still handled events and ended once the render had reported itself busy.
        // From here on only this call drives things, so the site document checked next must be
        // written without help from an event loop.
        Render::BuildPools::finishAll();
        QVERIFY(QFileInfo::exists(fixture.publicPath(u"vorlet.json"_s)));
        // The task is moved into the wait, which takes its result. Only after it has ended may the
        // count be back at its starting value.
        QVERIFY(QCoro::waitFor(std::move(waiting)));
        QCOMPARE(Publish::UnfinishedWork::count(), before);
    }

    // The dates 40 and 41 share a label and 2 has another. The third record joins the first one's
    // section although the second stands between them, so grouping does not depend on equal labels
    // being next to each other.
    void archiveSections()
    {
        QList<Model::PublicArticleModel> records(3);
        records[0].created = SiteFixture::date(40);
        records[1].created = SiteFixture::date(2);
        records[2].created = SiteFixture::date(41);
        const Render::SiteRender::Archive archive = Render::SiteRender::archiveOf(records);
        QCOMPARE(archive.sections.size(), 2);
        // Sections come in the order their first record appears, so the label of the first record
        // leads.
        QCOMPARE(archive.sections.at(0), Render::SiteRender::archiveLabel(records[0].created));
        QCOMPARE(archive.articles.value(archive.sections.at(0)).size(), 2);
        // Within a section the records keep the order they were given: 40 and then 41, not sorted
        // by date.
        QCOMPARE(archive.articles.value(archive.sections.at(0)).at(1).created, records[2].created);
    }

    // The setting has three states. Absent and false both mean no rules; only true writes the two
    // lines that keep crawlers out.
    void crawlerRules_data()
    {
        QTest::addColumn<std::optional<bool>>("doNotIndex");
        QTest::addColumn<QString>("rules");
        QTest::newRow("absent") << std::optional<bool>() << QString();
        QTest::newRow("false") << std::optional<bool>(false) << QString();
        QTest::newRow("true") << std::optional<bool>(true) << u"User-agent: *\nDisallow: /"_s;
    }
    void crawlerRules()
    {
        QFETCH(std::optional<bool>, doNotIndex);
        QFETCH(QString, rules);
        SiteFixture fixture;
        fixture.site->update([&](Model::MyVorletRecord &r) { r.doNotIndex = doNotIndex; });
        QVERIFY(QCoro::waitFor(savePublic(*fixture.site, fixture.hooks())));
        // Existence is checked on its own because two of the rows expect a file without any text.
        QVERIFY(QFile::exists(fixture.publicPath(u"robots.txt"_s)));
        QCOMPARE(fixture.readPublic(u"robots.txt"_s), rules);
    }

    // Runs the written feeds through an independent parser, so that the test judges what a feed
    // reader would see and not just whether certain strings are present.
    void feedsParse()
    {
        if (!FeedCheck::available())
            QSKIP("python3-feedparser is not installed");
        SiteFixture fixture;
        // The "&" in the title has to be escaped in the XML, and the picture's relative address
        // has to become a full one, because a feed is read away from the site.
        fixture.addArticle(u"First & Best"_s, 10, u"Text with ![a picture](pic.png) in it."_s);
        Model::MyArticleModel *episode = fixture.addArticle(u"Episode 1"_s, 9);
        fixture.addArticle(u"About"_s, 1, u"A page."_s, Model::ArticleType::Page);
        episode->updateArticle([](Model::ArticleFields &f) { f.audioFilename = u"episode #1.mp3"_s; });
        // The length of 2048 bytes comes back as the enclosure's length below, so the feed must
        // state the size of the real file.
        fixture.writeFile(episode, u"episode #1.mp3"_s, QByteArray(2048, '\1'));
        Model::MyArticleModel *interview = fixture.addArticle(u"Interview"_s, 8);
        interview->updateArticle([](Model::ArticleFields &f) { f.audioFilename = u"talk.m4a"_s; });
        fixture.writeFile(interview, u"talk.m4a"_s, QByteArray(1024, '\1'));
        QVERIFY(QCoro::waitFor(savePublic(*fixture.site, fixture.hooks())));

        const QJsonObject rss = FeedCheck::parse(fixture.publicPath(u"rss.xml"_s));
        // feedparser sets "bozo" when a feed is not well formed, and can still return entries
        // then. It is therefore checked before any entry is.
        QVERIFY2(!rss.value(u"bozo"_s).toBool(), qPrintable(rss.value(u"error"_s).toString()));
        QCOMPARE(rss.value(u"version"_s).toString(), u"rss20"_s);
        QCOMPARE(rss.value(u"title"_s).toString(), u"Field Notes"_s);
        const QJsonArray entries = rss.value(u"entries"_s).toArray();
        QCOMPARE(entries.size(), 4); // the page too
        // The parser gives the title back unescaped. Escaping it twice would show up here as a
        // leftover entity.
        QCOMPARE(entries.at(0).toObject().value(u"title"_s).toString(), u"First & Best"_s);
        QVERIFY(entries.at(0).toObject().value(u"published"_s).toBool());
        // The site has no domain of its own here, so its root is the public gateway followed by
        // the site's IPNS name.
        const QString gatewayRoot = Model::IPFSGateways::selectedPublicGateway() + u"/ipns/"_s + fixture.site->record().ipns;
        QVERIFY(entries.at(0).toObject().value(u"link"_s).toString().startsWith(gatewayRoot + u'/'));
        QVERIFY(entries.at(0).toObject().value(u"summary"_s).toString().contains(gatewayRoot + u'/'));

        const QJsonObject podcast = FeedCheck::parse(fixture.publicPath(u"podcast.xml"_s));
        QVERIFY2(!podcast.value(u"bozo"_s).toBool(), qPrintable(podcast.value(u"error"_s).toString()));
        const QJsonArray episodes = podcast.value(u"entries"_s).toArray();
        // Only the two articles with audio are episodes, out of the four entries in the other
        // feed.
        QCOMPARE(episodes.size(), 2);
        // Episode 1 is newer than Interview, 9 against 8, so it comes first.
        const QJsonObject enclosure = episodes.at(0).toObject().value(u"enclosures"_s).toArray().at(0).toObject();
        // The file name as one path segment of the address: blank and "#" encoded.
        QVERIFY2(enclosure.value(u"href"_s).toString().endsWith(u"/"_s + episode->idString() + u"/episode%20%231.mp3"_s),
                 qPrintable(enclosure.value(u"href"_s).toString()));
        // The raw text is checked besides the parsed address, since a parser may encode an address
        // itself. The closing quote in the pattern shows that the name ends there.
        QVERIFY(fixture.readPublic(u"podcast.xml"_s).contains(u"/episode%20%231.mp3\""_s));
        QCOMPARE(enclosure.value(u"length"_s).toString(), u"2048"_s);
        QCOMPARE(enclosure.value(u"type"_s).toString(), u"audio/mpeg"_s);
        const QJsonObject talk = episodes.at(1).toObject().value(u"enclosures"_s).toArray().at(0).toObject();
        QVERIFY(talk.value(u"href"_s).toString().endsWith(u"/talk.m4a"_s));
        // The type follows the file's extension: mp3 gave audio/mpeg above, and m4a gives
        // audio/mp4.
        QCOMPARE(talk.value(u"type"_s).toString(), u"audio/mp4"_s);
    }

    // A send of one changed post (its pages, then the site's, as often as the user sends)
    // rewrites that post's page and the lists that show it, with its new text and pictures
    // everywhere, and leaves the other posts' files and the lists without it as they were,
    // down to the file itself, however much later it comes.
    void sendRewritesWhatTheChangeTouches()
    {
        SiteFixture fixture;
        QList<Model::MyArticleModel *> posts;
        // Three index pages of ten; the changed post is on the first and carries one tag of two.
        for (int i = 0; i < 25; ++i) {
            // Each post has its own number in title, text and picture name, so a stray mention can
            // be traced to its post. Posts 0 to 9 fall on the first index page, 10 to 19 on the
            // second and 20 to 24 on the third.
            posts.append(fixture.addArticle(u"Note %1"_s.arg(i), 30 - i, u"Day %1. ![sky](sky%1.png)"_s.arg(i)));
            fixture.setTags(posts.last(), {i == 1 ? u"weather"_s : u"walks"_s});
        }
        // Builds the post's own pages first and the site's after that. If the first step fails the
        // second is not started, and the send counts as failed.
        const auto send = [&](Model::MyArticleModel *post) {
            return QCoro::waitFor(Render::ArticleBuild::savePublic(*post, fixture.hooks(), {}))
                   && QCoro::waitFor(savePublic(*fixture.site, fixture.hooks()));
        };
        // Holds the contents and the inode of a file. A file replaced by a new one with the same
        // bytes gets another inode, so equality here means that the file was not even replaced.
        struct File
        {
            QByteArray bytes;
            quint64 inode = 0;
            bool operator==(const File &) const = default;
        };
        // Takes a picture of the whole public folder, by relative name. A file that cannot be
        // opened or examined is left out of it.
        const auto files = [&] {
            QHash<QString, File> out;
            for (const QString &name : fixture.publicTree()) {
                QFile file(fixture.publicPath(name));
                struct stat info {};
                if (file.open(QIODevice::ReadOnly) && ::stat(QFile::encodeName(file.fileName()).constData(), &info) == 0)
                    out.insert(name, File{file.readAll(), quint64(info.st_ino)});
            }
            return out;
        };
        // Every post is sent once, so that all 25 have their pages and the lists have settled
        // before the state to compare with is taken.
        for (Model::MyArticleModel *post : std::as_const(posts))
            QVERIFY(send(post));
        QVERIFY(send(posts.at(1))); // the same post sent again, unchanged
        const QHash<QString, File> before = files();
        // Pages made in another second than the first build's.
        QTest::qWait(1100);

        Model::MyArticleModel *changed = posts.at(1);
        changed->updateArticle([](Model::ArticleFields &fields) {
            fields.title = u"Rain at last"_s;
            fields.content = u"Day 1, again. ![rain](rain.png)"_s;
        });
        // The text is converted again, as a send does before the build.
        changed->update([](Model::MyArticleFields &fields) { fields.contentRendered.reset(); });
        QVERIFY(send(changed));
        const QHash<QString, File> after = files();

        const QString folder = changed->idString() + u'/';
        // The post's page must show the new picture and have lost the old one; a page pieced
        // together from old rendered text would fail here.
        QVERIFY(fixture.readPublic(folder + u"index.html"_s).contains(u"rain.png"_s));
        QVERIFY(!fixture.readPublic(folder + u"index.html"_s).contains(u"sky1.png"_s));
        for (const QString &list : {u"index.html"_s, u"rss.xml"_s}) {
            QVERIFY2(after.value(list) != before.value(list), qPrintable(list));
            QVERIFY2(fixture.readPublic(list).contains(u"Rain at last"_s), qPrintable(list));
        }
        const QString feed = fixture.readPublic(u"rss.xml"_s);
        QVERIFY(feed.contains(u"/"_s + folder + u"rain.png"_s));
        QVERIFY(!feed.contains(u"sky1.png"_s));
        // The neighbour's picture is still in the feed with its full address, so rewriting one
        // entry did not disturb the others.
        QVERIFY(feed.contains(u"/"_s + posts.at(0)->idString() + u"/sky0.png"_s));
        QVERIFY(after.contains(folder + u"index.html"_s));
        // Only the changed post carries this tag, so this page has to be written again.
        QVERIFY(after.value(u"weather.html"_s) != before.value(u"weather.html"_s));
        for (const QString &list : {u"page2.html"_s, u"page3.html"_s, u"walks.html"_s}) {
            // Without this check two absent files would compare as equal, because looking up an
            // unknown name gives an empty File both times.
            QVERIFY2(before.contains(list), qPrintable(list));
            QVERIFY2(after.value(list) == before.value(list), qPrintable(list));
        }
        // The posts on either side of the changed one are the likeliest to be rewritten with it,
        // for example through links between neighbours.
        for (const Model::MyArticleModel *other : {posts.at(0), posts.at(2)}) {
            const QString otherFolder = other->idString() + u'/';
            // Counts the files compared, so that the loop cannot pass by finding nothing under the
            // post's folder.
            qsizetype kept = 0;
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                if (!it.key().startsWith(otherFolder))
                    continue;
                QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
                ++kept;
            }
            QVERIFY(kept > 0);
        }
    }

    // A domain with a port is used as the address of the site but does not count as a domain of
    // its own: has_domain is false while the root is still built from it.
    void feedPrefixes_data()
    {
        QTest::addColumn<std::optional<QString>>("domain");
        QTest::addColumn<bool>("hasDomain");
        QTest::addColumn<QString>("root"); // empty: the gateway's IPNS address
        QTest::newRow("no-domain") << std::optional<QString>() << false << QString();
        QTest::newRow("plain-domain") << std::optional<QString>(u"notes.example"_s) << true << u"https://notes.example"_s;
        QTest::newRow("domain-with-port") << std::optional<QString>(u"notes.example:8080"_s) << false
                                          << u"https://notes.example:8080"_s;
    }
    void feedPrefixes()
    {
        QFETCH(std::optional<QString>, domain);
        QFETCH(bool, hasDomain);
        QFETCH(QString, root);
        SiteFixture fixture;
        fixture.site->update([&](Model::MyVorletRecord &r) { r.domain = domain; });
        const Render::SiteSnapshot snapshot = Render::SiteSnapshot::take(*fixture.site, nullptr);
        const Templating::ValueMap context = Render::SiteFeed::context(snapshot, false);
        const QString gateway = Model::IPFSGateways::selectedPublicGateway();
        // Without a domain the two prefixes differ: domain_prefix is the gateway alone, and the
        // root adds "/ipns/" and the site's name. With a domain both are the same. The expected
        // root is filled in here so that the check after the branch serves every row.
        if (root.isEmpty()) {
            QCOMPARE(context.value(u"domain_prefix"_s).toString(), gateway);
            root = gateway + u"/ipns/"_s + fixture.site->record().ipns;
            QCOMPARE(context.value(u"domain"_s).toString(), QString());
        } else {
            QCOMPARE(context.value(u"domain_prefix"_s).toString(), root);
        }
        QCOMPARE(context.value(QString::fromUtf16(Render::SiteFeed::rootPrefixKey)).toString(), root);
        QCOMPARE(context.value(u"has_domain"_s).toBool(), hasDomain);
        QCOMPARE(context.value(u"ipfs_gateway"_s).toString(), gateway);
    }

    // Calls the two copy steps directly, without a render around them, to see what each does to a
    // folder that already has contents.
    void templateCopies()
    {
        SiteFixture fixture;
        const std::shared_ptr<const Render::Template> plain = fixture.templates->templateNamed(u"Plain"_s);
        QVERIFY(plain);
        // The folder has to exist before the next line, as opening a file does not make it. The
        // file there is created empty and closed at the end of that statement.
        QDir().mkpath(fixture.publicPath(u"assets"_s));
        QFile(fixture.publicPath(u"assets/stale.css"_s)).open(QIODevice::WriteOnly);
        QVERIFY(Render::SiteFiles::copyTemplateAssets(*fixture.site, plain.get()));
        QVERIFY(QFile::exists(fixture.publicPath(u"assets/style.css"_s)));
        QVERIFY(!QFile::exists(fixture.publicPath(u"assets/stale.css"_s)));
        // The copy must leave just the assets folder behind, with no second folder from the
        // exchange of old for new.
        QCOMPARE(QDir(fixture.site->publicBasePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{u"assets"_s});

        // The settings copy needs its source; a missing one is an error and changes nothing.
        QVERIFY(!Render::SiteFiles::copyTemplateSettings(*fixture.site, plain.get()));
        // Saving a setting creates the source file that the copy above did not find, so the same
        // call now succeeds.
        QVERIFY(fixture.site->updateTemplateSettings({{u"accent_color"_s, u"#123456"_s}}));
        QVERIFY(Render::SiteFiles::copyTemplateSettings(*fixture.site, plain.get()));
        QVERIFY(fixture.readPublic(u"templateSettings.json"_s).contains(u"#123456"_s));
        const Result<> withoutTemplate = Render::SiteFiles::copyTemplateAssets(*fixture.site, nullptr);
        QCOMPARE(withoutTemplate.error().kind, VorletError::MissingTemplateError);
    }

    // A failed stage ends the render where its row of the failure table says, the progress
    // counter moves only for the stages that succeeded, and none of the files the stages before
    // it made reaches the public folder (nor any temporary of them).
    void failedStageStopsTheRender_data()
    {
        // The number of steps is how many stages succeed before the broken one: with 10 to start
        // from, a broken index leaves 9 and a broken archive leaves 7.
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("steps");
        QTest::newRow("unpaginated-index") << u"index.html"_s << 1;
        QTest::newRow("archive") << u"archive.html"_s << 3;
    }
    void failedStageStopsTheRender()
    {
        QFETCH(QString, page);
        QFETCH(int, steps);
        SiteFixture fixture;
        fixture.addArticle(u"Post"_s, 1);
        QFile broken(fixture.root() + u"/Templates/Plain/templates/"_s + page);
        // Replaces the template's text with a call to a filter that does not exist, so the stage
        // that uses this template fails while the ones before it still work.
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("{{ vorlet.name|no_such_filter }}");
        broken.close();

        Render::RebuildProgress &progress = Render::RebuildProgress::shared();
        // Ten is more than the stages that can succeed here, so the counter stays above zero and
        // each step can be seen.
        progress.start(10);
        const Result<> rendered = QCoro::waitFor(savePublic(*fixture.site, fixture.hooks()));
        QVERIFY(!rendered);
        // The steps may arrive through the event loop after the render has ended, so the value is
        // polled. The second comparison then shows that it stays there.
        QTRY_COMPARE(progress.rebuildTasks(), 10 - steps);
        QTest::qWait(50); // no later step arrives
        QCOMPARE(progress.rebuildTasks(), 10 - steps);
        // The progress object is shared by the process, so the rebuild is ended here to keep it
        // from reaching into later tests.
        progress.setRebuilding(false);
        QStringList files = fixture.publicTree();
        // The template's assets are copied apart from the pages and may be there after a failed
        // render; everything else must be missing.
        files.removeIf([](const QString &file) { return file.startsWith(u"assets/"_s); });
        QCOMPARE(files, QStringList());
    }

    // A render outside a rebuild steps the counter too: it stops at zero and the built-article
    // notices still come.
    void progressCounterStopsAtZero()
    {
        SiteFixture fixture;
        fixture.addArticle(u"Post"_s, 1);
        Render::RebuildProgress &progress = Render::RebuildProgress::shared();
        // Leaves at most one step on the counter. The render takes more than that, so without a
        // stop at zero the value would turn negative.
        progress.start(1);
        progress.setRebuilding(false);
        int notices = 0;
        // The comparison gives 0 or 1, so only notices with the built-article name are counted and
        // others pass by.
        const QMetaObject::Connection counting = connect(
            &Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this,
            [&notices](const QString &name) { notices += name == Model::NotificationName::myArticleBuilt; });
        QVERIFY(QCoro::waitFor(savePublic(*fixture.site, fixture.hooks())));
        QTRY_VERIFY(notices >= 2);
        // Gives late steps time to arrive, so the zero below is the final value and not one on the
        // way down.
        QTest::qWait(50);
        disconnect(counting);
        QCOMPARE(progress.rebuildTasks(), 0);
    }

    // A template name that leads to nothing must end the render before the first file is written,
    // and the error must say which kind of failure it was.
    void missingTemplateWritesNothing()
    {
        SiteFixture fixture;
        fixture.addArticle(u"Post"_s, 1);
        fixture.site->update([](Model::MyVorletRecord &r) { r.templateName = u"Gone"_s; });
        const Result<> rendered = QCoro::waitFor(savePublic(*fixture.site, fixture.hooks()));
        QVERIFY(!rendered);
        QCOMPARE(rendered.error().kind, VorletError::MissingTemplateError);
        QCOMPARE(fixture.publicTree(), QStringList());
        // The busy state must be given up on the failing path too; otherwise the site would look
        // as if it were being rebuilt for good.
        QVERIFY(!fixture.site->isRebuilding());
    }

    void busyUntilEveryPageIsWritten()
    {
        SiteFixture fixture;
        // 23 posts give three index pages, with 10, 10 and 3 entries. The remainder by 7 spreads
        // them over the tags tag0 to tag6.
        for (int i = 0; i < 23; ++i)
            fixture.setTags(fixture.addArticle(u"Post %1"_s.arg(i), 50 - i), {u"tag%1"_s.arg(i % 7)});
        Render::SiteBuildHooks hooks = fixture.hooks();
        QStringList missingWhenReleased;
        // Stands in for the fixture's own hook. It ignores calls made while the site is busy and,
        // at the moment the site is released, checks that the files are already on disk. A check
        // after the render would not notice a release that came too early.
        hooks.updateStatus = [&] {
            if (fixture.site->isRebuilding())
                return;
            const QStringList expected{u"index.html"_s, u"page1.html"_s, u"page2.html"_s, u"page3.html"_s,
                                       u"tag0.html"_s, u"tag6.html"_s, u"tags.html"_s, u"rss.xml"_s,
                                       u"vorlet.json"_s, u"robots.txt"_s};
            for (const QString &name : expected) {
                if (!QFile::exists(fixture.publicPath(name)))
                    missingWhenReleased.append(name);
            }
            fixture.busyStates.append(false);
        };
        QVERIFY(QCoro::waitFor(savePublic(*fixture.site, hooks)));
        // Exactly one release is expected. More than one would mean that the site looked finished
        // between stages.
        QCOMPARE(fixture.busyStates, QList<bool>{false});
        QCOMPARE(missingWhenReleased, QStringList());
    }

    // Two renders asked for at once: a reader never sees a part-written file, and the later
    // render's content is what stays.
    void concurrentRendersNeverMix()
    {
        SiteFixture fixture;
        // The repeated text makes the pages larger, which gives a reader a better chance of
        // catching one while it is being written.
        for (int i = 0; i < 30; ++i)
            fixture.setTags(fixture.addArticle(u"Post %1"_s.arg(i), 60 - i, u"Body %1 "_s.arg(i).repeated(200)),
                            {u"common"_s});
        // The flag and the counter are used by two threads at once and are therefore atomic. The
        // list of torn files is not: only the reader writes to it, and the test looks at it after
        // the thread has ended.
        std::atomic<bool> stop = false;
        std::atomic<int> reads = 0;
        QStringList torn;
        QThread *reader = QThread::create([&] {
            const QStringList pages{u"index.html"_s, u"page2.html"_s, u"common.html"_s};
            while (!stop) {
                for (const QString &name : pages) {
                    QFile file(fixture.publicPath(name));
                    // A page that has not been written yet is no error, so the reader goes on to
                    // the next name.
                    if (!file.open(QIODevice::ReadOnly))
                        continue;
                    const QByteArray bytes = file.readAll();
                    ++reads;
                    // A complete page ends with the closing html tag, so a file read when only
                    // part of it was there is recognised by its end.
                    if (!bytes.trimmed().endsWith("</html>"))
                        torn.append(name);
                }
                // The site document is judged by parsing: half of a JSON text does not parse and
                // gives a null document.
                QFile json(fixture.publicPath(u"vorlet.json"_s));
                if (json.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(json.readAll()).isNull())
                    torn.append(u"vorlet.json"_s);
            }
        });
        reader->start();
        // The first render is asked for and not waited for. The name changes after that, and the
        // second render is asked for while the first may still be under way.
        auto first = savePublic(*fixture.site, fixture.hooks());
        fixture.site->update([](Model::MyVorletRecord &r) { r.name = u"Second Name"_s; });
        auto second = savePublic(*fixture.site, fixture.hooks());
        QVERIFY(QCoro::waitFor(std::move(first)));
        QVERIFY(QCoro::waitFor(std::move(second)));
        // The flag must be set before the wait, because the reader loops until it sees it. The
        // thread object is deleted only once the thread has ended.
        stop = true;
        reader->wait();
        delete reader;
        // An empty list of torn files proves something only if the reader has read at least one
        // page.
        QVERIFY(reads > 0);
        QCOMPARE(torn, QStringList());
        // Every page must carry the new name and none the old one. A page left over from the first
        // render among those of the second would fail here.
        for (const QString &name : {u"index.html"_s, u"page1.html"_s, u"page2.html"_s, u"page3.html"_s, u"common.html"_s}) {
            const QString html = fixture.readPublic(name);
            QVERIFY2(html.contains(u"Second Name"_s) && !html.contains(u"Field Notes"_s), qPrintable(name));
        }
        QVERIFY(fixture.readPublic(u"vorlet.json"_s).contains(u"Second Name"_s));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestSiteRender)
#include "tst_siterender.moc"
