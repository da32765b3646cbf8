/*
 * Tests the quick-share model from preparing a post to sending it. Preparing chooses a target
 * site, clears the typed fields and derives a title from the first file; sending writes a draft
 * and turns it into an article of the target. Sites and selection reach the model through
 * callbacks, and the steps of sending are hooks, so a test can count publishing or make saving
 * fail. The target's id is also kept in the application settings, which outlive a model and tie
 * the tests together unless cleared.
 */
#include "writerfixture.h"

#include <model/jsoncoder.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <rendermedia/nodecids.h>
#include <rendermedia/stdoutcapture.h>
#include <writer/draftmodel.h>
#include <writer/vorletquickshareviewmodel.h>

#include <QMimeData>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Writer;
using Selection = QuickShareSources::Selection;

// Two more sites beside the fixture's own, in the fixture's library.
struct ThreeSites
{
    // Comes first so that it is set up before the other two sites are built and torn down after
    // them.
    SiteFixture fixture;
    std::unique_ptr<MyVorletModel> second = site(u"Second"_s);
    std::unique_ptr<MyVorletModel> third = site(u"Third"_s);
    // Read by the callback at each call, so a test may change it after the model was made.
    Selection selection;

    static std::unique_ptr<MyVorletModel> site(const QString &name)
    {
        auto record = newMyVorletRecord(QUuid::createUuid(), name, QString(), u"k51qzi5uqu5dexample"_s,
                                        SiteFixture::date(1), SiteFixture::date(1), std::nullopt, u"Plain"_s);
        auto site = std::make_unique<MyVorletModel>(record);
        site->setArticles(QList<MyArticleModel *>());
        return site;
    }
    // This order gives the indexes in targetChoice_data(): 0 is the fixture's site, 1 is Second, 2
    // is Third.
    QList<MyVorletModel *> all() const { return {fixture.site.get(), second.get(), third.get()}; }
    QuickShareSources sources(int count = 3)
    {
        // Both callbacks hold this object's address, so it must outlive the model; the tests
        // declare it first. A count of 1 leaves just the fixture's site.
        return {[this, count] { return all().mid(0, count); }, [this] { return selection; }};
    }
};

// Returns the stored text and not a parsed id, so comparisons also catch a change of spelling. A
// missing key gives an empty string.
static QString remembered()
{
    return QSettings().value(VorletQuickShareViewModel::lastSelectedVorletIDKey).toString();
}

class TestVorletQuickShareViewModel final : public QObject
{
    Q_OBJECT

private:
    NodeCids m_node;

    // Gives the model sending steps that work: real saving, the fixture's build against the node,
    // and a publish step that just counts. The counter is held by pointer and must live until the
    // send is over.
    void useNode(VorletQuickShareViewModel &model, SiteFixture &fixture, int *published = nullptr)
    {
        DraftSendHooks hooks;
        hooks.saveArticle = &Publish::saveMyArticle;
        hooks.saveSite = &Publish::saveMyVorlet;
        hooks.build = fixture.hooks(m_node.provider());
        hooks.publish = [published](MyVorletModel &, MyArticleModel &) {
            if (published)
                ++*published;
        };
        hooks.select = {};
        model.setSendHooks(hooks);
    }
    // Runs an event loop until the coroutine has finished, so a test can read the result on the
    // next line.
    static Result<> send(VorletQuickShareViewModel &model) { return QCoro::waitFor(model.send()); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // A failure here makes Qt Test skip all the test functions, which is wanted as the sending
        // tests can't work without the node.
        QVERIFY2(m_node.isReady(), qPrintable(m_node.errorString()));
    }
    void init()
    {
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        // The model reads this key when constructed, so an id left by the test before would become
        // its starting target.
        QSettings().remove(VorletQuickShareViewModel::lastSelectedVorletIDKey);
    }

    // Which site a prepared post goes to.
    void targetChoice_data()
    {
        QTest::addColumn<int>("sites");
        QTest::addColumn<int>("selection"); // Selection::Kind
        QTest::addColumn<int>("selectedSite"); // for an own site selected, its index
        QTest::addColumn<int>("rememberedSite"); // index, -1 none, -2 a deleted site
        QTest::addColumn<int>("before");        // the target before preparing, index
        QTest::addColumn<int>("expected");      // index, -1 no target
        const int none = int(Selection::Kind::None), own = int(Selection::Kind::MyVorlet), other = int(Selection::Kind::Other);
        // A single site wins over a followed selection and over a remembered id that matches no
        // site.
        QTest::newRow("one-site-whatever-else") << 1 << other << 0 << -2 << -1 << 0;
        // Three candidates compete: site 2 is selected, 1 is remembered and 0 was the target. The
        // selection wins.
        QTest::newRow("own-site-in-sidebar") << 3 << own << 2 << 1 << 0 << 2;
        // With nothing selected the remembered site 1 replaces the earlier target 0.
        QTest::newRow("nothing-selected-remembered") << 3 << none << 0 << 1 << 0 << 1;
        // No earlier target is set and the remembered id matches no site, so there is no target;
        // the model must not fall back to the first site.
        QTest::newRow("nothing-selected-deleted-site") << 3 << none << 0 << -2 << -1 << -1;
        // Something other than an own site is selected: target 0 stays, although site 2 is
        // remembered.
        QTest::newRow("followed-site-keeps-target") << 3 << other << 0 << 2 << 0 << 0;
    }
    void targetChoice()
    {
        QFETCH(int, sites);
        QFETCH(int, selection);
        QFETCH(int, selectedSite);
        QFETCH(int, rememberedSite);
        QFETCH(int, before);
        QFETCH(int, expected);
        const int other = int(Selection::Kind::Other);
        ThreeSites three;
        VorletQuickShareViewModel model(three.sources(sites));
        if (before >= 0)
            model.setSelectedVorletID(three.all()[before]->id());
        const QUuid deleted = QUuid::createUuid();
        const QUuid rememberedId = rememberedSite == -2 ? deleted : three.all()[qMax(rememberedSite, 0)]->id();
        // Written after the model was constructed, so preparing has to read the setting again. It
        // also replaces anything that setting the target above may have stored.
        QSettings().setValue(VorletQuickShareViewModel::lastSelectedVorletIDKey, JSONCoder::encodeUuid(rememberedId));
        // A site is passed for every kind, even None and Other, where it must have no effect on
        // the choice.
        three.selection = {Selection::Kind(selection), three.all()[selectedSite]};

        // Succeeds even in the row that ends without a target; there the error comes from send().
        QVERIFY(model.prepareFiles({}));
        QCOMPARE(model.myVorlets().size(), sites);
        MyVorletModel *target = model.getTargetVorlet();
        QCOMPARE(target, expected >= 0 ? three.all()[expected] : nullptr);
        // Left out is a followed selection among several sites: the old target is kept without a
        // choice, and the remembered id may differ from it, as 2 does from 0 in the last row.
        if (selection != other || sites == 1) // every choice made is remembered
            QCOMPARE(remembered(), JSONCoder::encodeUuid(model.selectedVorletID()));
        if (!target) {
            const Result<> sent = send(model);
            QVERIFY(!sent);
            QCOMPARE(sent.error().kind, VorletError::PersistenceError);
        }
    }

    // The remembered id is read at start; a malformed one leaves a fresh id.
    void rememberedAtStart()
    {
        const QUuid id = QUuid::createUuid();
        // Lower case and without braces, to show that reading accepts a spelling other than the
        // one the model writes.
        QSettings().setValue(VorletQuickShareViewModel::lastSelectedVorletIDKey, id.toString(QUuid::WithoutBraces).toLower());
        VorletQuickShareViewModel model({});
        QCOMPARE(model.selectedVorletID(), id);
        QCOMPARE(remembered(), JSONCoder::encodeUuid(id)); // written back in upper case
        QSettings().setValue(VorletQuickShareViewModel::lastSelectedVorletIDKey, u"not-a-uuid"_s);
        VorletQuickShareViewModel fresh({});
        // Also different from the first id, so the second model did not keep what the settings
        // held before.
        QVERIFY(fresh.selectedVorletID() != id && !fresh.selectedVorletID().isNull());
    }

    void noSiteFails()
    {
        VorletQuickShareViewModel model(QuickShareSources{[] { return QList<MyVorletModel *>(); }, {}});
        model.setTitle(u"typed"_s);
        // The failure still empties the typed title, and the file passed in is not taken over.
        const Result<> prepared = model.prepareFiles({QUrl::fromLocalFile(u"/tmp/a.png"_s)});
        QVERIFY(!prepared);
        QCOMPARE(prepared.error().kind, VorletError::VorletNotExistsError);
        QVERIFY(model.title().isEmpty());
        QVERIFY(model.fileURLs().isEmpty());
    }

    void defaultTitle_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("title"); // empty: the date and time
        QTest::newRow("first-file-name") << QStringList{u"walk.jpg"_s, u"b.png"_s} << u"walk.jpg"_s;
        // The colon, the question mark and the control character U+0007 are dropped and the rest
        // is joined: "a:b?c" becomes "abc".
        QTest::newRow("unsafe-characters-removed") << QStringList{u"a:b?c\u0007.png"_s} << u"abc.png"_s;
        QTest::newRow("tiff-becomes-png") << QStringList{u"photo.tiff"_s} << u"photo.png"_s;
        QTest::newRow("tif-kept") << QStringList{u"photo.tif"_s} << u"photo.tif"_s;
        // The change to png needs exactly ".tiff" in lower case; ".tif" and ".TIFF" stay as they
        // are.
        QTest::newRow("upper-tiff-kept") << QStringList{u"photo.TIFF"_s} << u"photo.TIFF"_s;
        // Once a character has been removed the ending is left alone: "ab.tiff", not "ab.png".
        QTest::newRow("renamed-title-not-tiff-rule") << QStringList{u"a:b.tiff"_s} << u"ab.tiff"_s;
        QTest::newRow("no-files") << QStringList() << QString();
    }
    void defaultTitle()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, title);
        ThreeSites three;
        VorletQuickShareViewModel model(three.sources(1));
        QList<QUrl> urls;
        // None of these files is created, so preparing has to work from the paths alone.
        for (const QString &name : std::as_const(files))
            urls.append(QUrl::fromLocalFile(u"/tmp/"_s + name));
        // Filled in first so that the checks at the end can show preparing clears them.
        model.setContent(u"typed"_s);
        model.setExternalLink(u"https://example.org/"_s);
        model.setTags({{u"a"_s, u"A"_s}});
        QVERIFY(model.prepareFiles(urls));
        // Looks for a digit and later a time such as 9:05:07, leaving the form of the date open.
        if (title.isEmpty())
            QVERIFY2(QRegularExpression(u"\\d.*\\d{1,2}:\\d{2}:\\d{2}"_s).match(model.title()).hasMatch(), qPrintable(model.title()));
        else
            QCOMPARE(model.title(), title);
        QCOMPARE(model.fileURLs(), urls);
        QVERIFY(model.content().isEmpty() && model.externalLink().isEmpty() && model.tags().isEmpty());
    }

    void sendComposesPost_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("contentPattern");
        // Each picture gives an img tag and three line breaks, in the order of the files, and the
        // typed text follows. The alt text is the file name without its ending.
        QTest::newRow("two-pictures")
            << QStringList{u"one.png"_s, u"two.jpg"_s}
            << u"^<img width=\"64\" alt=\"one\" src=\"one.png\">\n\n\n<img width=\"64\" alt=\"two\" src=\"two.jpg\">\n\n\nA line\\.$"_s;
        // Neither file adds anything to the text, so the typed line stands alone.
        QTest::newRow("pdf-and-video-only") << QStringList{u"notes.pdf"_s, u"clip.mp4"_s} << u"^A line\\.$"_s;
    }
    void sendComposesPost()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, contentPattern);
        ThreeSites three;
        VorletQuickShareViewModel model(three.sources(1));
        int published = 0;
        useNode(model, three.fixture, &published);
        SourceFiles sources;
        QList<QUrl> urls;
        // The picture names get real image files; for the others some bytes are enough.
        for (const QString &name : std::as_const(files))
            urls.append(QUrl::fromLocalFile(name.endsWith(u".png"_s) || name.endsWith(u".jpg"_s) ? sources.image(name)
                                                                                                : sources.bytes(name)));
        QVERIFY(model.prepareFiles(urls));
        // Set after prepareFiles(), which would overwrite the title and clear the text and tags.
        model.setTitle(u"Morning"_s);
        model.setContent(u"A line."_s);
        model.setTags({{u"walks"_s, u"Walks"_s}});
        const QUuid target = model.selectedVorletID();

        StdoutCapture capture;
        const Result<> sent = send(model);
        QVERIFY2(sent, sent ? "" : qPrintable(sent.error().message + u' ' + sent.error().detail));
        QCOMPARE(three.fixture.site->articles()->size(), 1);
        const MyArticleModel *article = three.fixture.site->articles()->first();
        QCOMPARE(article->title(), u"Morning"_s);
        QVERIFY2(QRegularExpression(contentPattern).match(article->content()).hasMatch(), qPrintable(article->content()));
        QCOMPARE(article->fields().tags, (StringMap{{u"walks"_s, u"Walks"_s}}));
        // The link was left empty, and the article must hold no value rather than an empty string.
        QCOMPARE(article->fields().externalLink, std::nullopt);
        QCOMPARE(published, 1);
        // Emptied, not sending, no draft; the target stays.
        QVERIFY(model.title().isEmpty() && model.content().isEmpty() && model.fileURLs().isEmpty() && model.tags().isEmpty());
        QVERIFY(!model.sending());
        QVERIFY(!model.draft());
        QCOMPARE(model.selectedVorletID(), target);
        // Looks on disk too, as the model could let go of its draft and leave the folder behind.
        QCOMPARE(QDir(three.fixture.site->draftsPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    // After a failed send the draft stays for a retry; the retry replaces it (no stray draft).
    void retryAfterFailure()
    {
        ThreeSites three;
        VorletQuickShareViewModel model(three.sources(1));
        useNode(model, three.fixture);
        SourceFiles sources;
        QVERIFY(model.prepareFiles({QUrl::fromLocalFile(sources.image(u"one.png"_s))}));
        DraftSendHooks failing;
        failing.saveArticle = &Publish::saveMyArticle;
        failing.build = three.fixture.hooks(m_node.provider());
        // Only saving the site fails; saving the article and building work as in a normal send.
        failing.saveSite = [](const MyVorletModel &) -> Result<> { return fail(ErrorCode::Io, u"disk full"_s); };
        failing.publish = {};
        model.setSendHooks(failing);
        // init() turns warnings into failures, so the expected one is announced. The test also
        // fails if it does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Sending draft .* failed"_s));
        StdoutCapture capture;
        QVERIFY(!send(model));
        QVERIFY(!model.sending());
        QVERIFY(model.draft());
        // Kept as text, because the draft object may be gone after the retry.
        const QString firstDraft = model.draft()->basePath();
        QVERIFY(QFileInfo::exists(firstDraft));
        QCOMPARE(model.fileURLs().size(), 1);

        // Only the hooks are replaced. Nothing is prepared again, so the retry uses the title and
        // file kept from the failed send.
        useNode(model, three.fixture);
        QVERIFY(send(model));
        QVERIFY(!QFileInfo::exists(firstDraft));
        // One article and not two: the failed attempt left none behind in the site.
        QCOMPARE(three.fixture.site->articles()->size(), 1);
        QCOMPARE(QDir(three.fixture.site->draftsPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }

    // The post's words are in its draft before its files are copied: a send cut off while a large
    // file is copied (here: the file is gone) leaves its title and text to be offered again.
    void wordsAreKeptBeforeTheFilesAreCopied()
    {
        ThreeSites three;
        VorletQuickShareViewModel model(three.sources(1));
        useNode(model, three.fixture);
        SourceFiles sources;
        const QString film = sources.image(u"film.png"_s);
        QVERIFY(model.prepareFiles({QUrl::fromLocalFile(film)}));
        model.setTitle(u"Crossing"_s);
        model.setContent(u"The whole way."_s);
        // Removed after preparing, so that the error arises while sending, when the file is to be
        // copied.
        QVERIFY(QFile::remove(film));
        // No warning is announced here, unlike in retryAfterFailure(), so this failure has to come
        // back as a result without one.
        QVERIFY(!send(model));
        QVERIFY(model.draft());
        // Read from the file and not from the model, since only what is on disk survives a send
        // that is cut off.
        const QJsonObject stored = *JSONCoder::readObjectFile(model.draft()->infoPath());
        QCOMPARE(stored.value(u"title"_s).toString(), u"Crossing"_s);
        QCOMPARE(stored.value(u"content"_s).toString(), u"The whole way."_s);
    }

    // A picture pasted as data becomes a PNG in a private folder, removed again by cleanup();
    // a pasted picture file is used as it is; nothing usable changes nothing.
    void paste()
    {
        ThreeSites three;
        VorletQuickShareViewModel model(three.sources(1));
        model.setContent(u"typed"_s);

        QMimeData nothing;
        nothing.setText(u"just text"_s);
        // An empty optional means there was nothing to paste, which differs from a paste that was
        // tried and failed.
        QCOMPARE(QCoro::waitFor(model.processPastedImages(&nothing)), std::nullopt);
        QCOMPARE(model.content(), u"typed"_s);

        QMimeData picture;
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        picture.setImageData(image);
        const std::optional<Result<>> pasted = QCoro::waitFor(model.processPastedImages(&picture));
        // Two checks: a picture was found, and handling it succeeded.
        QVERIFY(pasted && *pasted);
        QCOMPARE(model.fileURLs().size(), 1);
        const QString path = model.fileURLs().first().toLocalFile();
        // The name is a new id of 36 characters, with its letters in upper case.
        QVERIFY(QRegularExpression(u"/[0-9A-F-]{36}\\.png$"_s).match(path).hasMatch());
        QCOMPARE(QImage(path).size(), QSize(20, 10));
        const QFileInfo folder(QFileInfo(path).path());
        // Neither the group nor others may read the folder: masking its permissions with those two
        // bits must leave nothing.
        QCOMPARE(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        QVERIFY(folder.filePath() != QDir::tempPath());
        QVERIFY(model.content().isEmpty()); // prepared afresh

        SourceFiles sources;
        QMimeData file;
        file.setUrls({QUrl::fromLocalFile(sources.image(u"shot.png"_s)), QUrl::fromLocalFile(sources.bytes(u"x.txt"_s))});
        QVERIFY(QCoro::waitFor(model.processPastedImages(&file)).value_or(Result<>()));
        // The text file pasted along with the picture is dropped, and the picture's path is not a
        // copy.
        QCOMPARE(model.fileURLs(), QList<QUrl>{QUrl::fromLocalFile(sources.path(u"shot.png"_s))});
        QVERIFY(!QFile::exists(path)); // the earlier paste's file went with the new post

        model.cleanup();
        QVERIFY(QFile::exists(sources.path(u"shot.png"_s))); // the user's own file stays
    }

    void tags_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected"); // key=name after adding
        QTest::addColumn<QString>("field");        // the entry field afterwards
        // The key is the slug of the trimmed name. The expected lists are in key order, so "birds"
        // stands before "walks" although it was added later.
        QTest::newRow("blanks-trimmed") << u"  Birds \n"_s << QStringList{u"birds=Birds"_s, u"walks=Walks"_s} << u""_s;
        // Another tag with the same page is kept, not replaced.
        QTest::newRow("other-case-refused") << u"WALKS"_s << QStringList{u"walks=Walks"_s} << u"WALKS"_s;
        // "Walks!" has the slug "walks", which is taken. A refused entry stays in the field as it
        // was typed.
        QTest::newRow("same-slug-refused") << u"Walks!"_s << QStringList{u"walks=Walks"_s} << u"Walks!"_s;
        QTest::newRow("existing-key-unchanged") << u"walks"_s << QStringList{u"walks=Walks"_s} << u"walks"_s;
        // No character is left for a slug, so typing this adds nothing; addPreviouslyUsedTag()
        // does accept such a name.
        QTest::newRow("only-punctuation") << u"?!"_s << QStringList{u"walks=Walks"_s} << u"?!"_s;
    }
    void tags()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        QFETCH(QString, field);
        VorletQuickShareViewModel model({});
        model.setTags({{u"walks"_s, u"Walks"_s}});
        model.setNewTag(typed);
        model.addTag();
        QStringList tags;
        for (auto it = model.tags().cbegin(); it != model.tags().cend(); ++it)
            tags.append(it.key() + u'=' + it.value());
        QCOMPARE(tags, expected);
        QCOMPARE(model.newTag(), field);
    }

    void removeAndPreviouslyUsedTags()
    {
        VorletQuickShareViewModel model({});
        // Something half typed, to show that neither adding a used tag nor removing one touches
        // the entry field.
        model.setNewTag(u"kept"_s);
        model.addPreviouslyUsedTag(u"Long Walks"_s);
        QCOMPARE(model.tags(), (StringMap{{u"long-walks"_s, u"Long Walks"_s}}));
        model.addPreviouslyUsedTag(u"!!"_s); // an empty slug is a key too
        QCOMPARE(model.tags().value(QString()), u"!!"_s);
        // Takes the tag's name and not its key: "Long Walks" leads to "long-walks", and "!!" to
        // the empty key.
        model.removeTag(u"Long Walks"_s);
        model.removeTag(u"!!"_s);
        QVERIFY(model.tags().isEmpty());
        QCOMPARE(model.newTag(), u"kept"_s);
    }
};

QTEST_MAIN(TestVorletQuickShareViewModel)
#include "tst_vorletquickshareviewmodel.moc"
