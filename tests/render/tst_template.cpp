/*
 * Builds small template folders in a temporary directory and checks what Template does with them:
 * which loading check fails first, and which paths, JSON, page counts, style hash and rendered
 * pages a loaded template gives. A slot usually writes its fixture with makeFolder, announces the
 * log messages it expects, then calls Template::load. The announcing has to come before the call,
 * because a message is matched only once it has been announced, and init makes an unannounced
 * warning fail the test. The folders of all slots lie side by side under one root, so every slot
 * or row needs a folder name of its own.
 */
#include <render/template.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::Render::ArticlePage;
using Vorlet::Render::ArticleSite;
using Vorlet::Render::Template;
using Vorlet::Render::TemplateSetting;

// Holds just the required keys. The slot optionalKeysStayAbsent compares toJson with this text, so
// an optional key added here would break that slot.
static const QByteArray minimalJson =
    R"({"name": "Plain", "description": "d", "author": "a", "version": "1.0"})"_ba;

// Template folders: the checks of loading, in order, and what a loaded template derives.
class TestTemplate : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and removes its contents when destroyed. Nothing is emptied
    // between rows, so a reused folder name would still hold the files of the earlier row.
    QTemporaryDir m_dir;

    // Makes a folder from "path=content" entries; a path ending in "/" is a folder.
    QString makeFolder(const QString &name, const QStringList &entries)
    {
        // The folder name given here is also the name that the loading messages show, so callers
        // build their expected messages from the same string.
        const QString root = m_dir.filePath(name);
        QDir().mkpath(root);
        for (const QString &entry : entries) {
            // Splits at the first equals sign only, so the content may hold more of them.
            // "assets/style.css=abc" gives the path assets/style.css and the content abc; an entry
            // without the sign gives an empty file, or a folder if it ends in a slash.
            const qsizetype equals = entry.indexOf(u'=');
            const QString path = root + u'/' + (equals < 0 ? entry : entry.left(equals));
            // The slash is looked for in the path, not in the whole entry, so content that ends in
            // a slash still makes a file.
            if (path.endsWith(u'/')) {
                QDir().mkpath(path);
                continue;
            }
            // Parent folders come into being with their files: "templates/blog.html=x" needs no
            // "templates/" entry before it.
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            // Ends the whole program, since a fixture that is only half written would make the
            // later checks fail for a misleading reason.
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write fixture");
            // The file is flushed and closed when the variable goes out of scope at the end of
            // this round, so the bytes are on disk before the folder is loaded.
            file.write(equals < 0 ? QByteArray() : entry.mid(equals + 1).toUtf8());
        }
        return root;
    }

    // Replaces the whole content of a file that a loaded template may already have read. The bytes
    // are on disk when this returns, because the QFile closes as it is destroyed.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write fixture");
        file.write(bytes);
    }

    // Turns success and failure alike into text, so a comparison that fails prints the error
    // detail instead of only saying that there was no page. The flag chooses between the blog page
    // and the simple page.
    static QString rendered(const Template &loaded, bool simple)
    {
        ArticlePage page;
        page.title = u"T"_s;
        page.content = u"text"_s;
        // The page gets an empty site rather than a null pointer; the templates used here read
        // only the article title.
        page.site = std::make_shared<ArticleSite>();
        const Vorlet::Result<QString> html = loaded.renderArticle(page, simple);
        return html ? *html : u"error: "_s + html.error().detail;
    }

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, and drops the pattern again
    // after each, so setting it once in initTestCase would not be enough. Messages announced with
    // ignoreMessage are matched first and do not count as failures.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void loadChecks_data()
    {
        // Most failing rows differ from the loading one in a single point, so the message can be
        // tied to that point. The %1 in a message stands for the folder's name, not its full path,
        // and is filled in by loadChecks.
        const QString json = QString::fromUtf8(minimalJson);
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("failure"); // empty: loads
        QTest::newRow("minimal-loads") << QStringList{u"template.json="_s + json, u"templates/blog.html=x"_s, u"assets/"_s} << QString();
        // The assets check is met by anything of that name, a plain file included.
        QTest::newRow("assets-as-plain-file-loads") << QStringList{u"template.json="_s + json, u"templates/blog.html=x"_s, u"assets=x"_s} << QString();
        QTest::newRow("no-description") << QStringList{u"templates/blog.html=x"_s, u"assets/"_s} << u"Template directory %1 has no template.json"_s;
        QTest::newRow("description-not-json") << QStringList{u"template.json={"_s, u"templates/blog.html=x"_s, u"assets/"_s} << u"Unable to load template.json at %1"_s;
        // A number written as text is not converted, and the bad optional key fails the whole load
        // instead of being dropped.
        QTest::newRow("build-number-as-text")
            << QStringList{uR"(template.json={"name":"P","description":"d","author":"a","version":"1","buildNumber":"3"})"_s,
                           u"templates/blog.html=x"_s, u"assets/"_s}
            << u"Unable to load template.json at %1"_s;
        // The number 1 is not taken for true: flags must be JSON booleans.
        QTest::newRow("flag-as-number")
            << QStringList{uR"(template.json={"name":"P","description":"d","author":"a","version":"1","generateTagPages":1})"_s,
                           u"templates/blog.html=x"_s, u"assets/"_s}
            << u"Unable to load template.json at %1"_s;
        // The setting "k" has no description. One incomplete setting is enough to refuse the whole
        // template.
        QTest::newRow("setting-missing-member")
            << QStringList{uR"(template.json={"name":"P","description":"d","author":"a","version":"1","settings":{"k":{"name":"n","type":"t","defaultValue":"v"}}})"_s,
                           u"templates/blog.html=x"_s, u"assets/"_s}
            << u"Unable to load template.json at %1"_s;
        QTest::newRow("author-missing")
            << QStringList{uR"(template.json={"name":"P","description":"d","version":"1"})"_s, u"templates/blog.html=x"_s, u"assets/"_s}
            << u"Unable to load template.json at %1"_s;
        // An index.html does not stand in for blog.html.
        QTest::newRow("no-blog-page") << QStringList{u"template.json="_s + json, u"templates/index.html=x"_s, u"assets/"_s} << u"Template directory %1 has no blog.html"_s;
        QTest::newRow("no-assets") << QStringList{u"template.json="_s + json, u"templates/blog.html=x"_s} << u"Template directory %1 has no assets directory"_s;
        // Checks stop at the first failure: a bad description hides the missing files.
        QTest::newRow("first-failure-only") << QStringList{u"template.json=[]"_s} << u"Unable to load template.json at %1"_s;
        // Both blog.html and assets are missing here, and only the first is reported.
        QTest::newRow("blog-before-assets") << QStringList{u"template.json="_s + json} << u"Template directory %1 has no blog.html"_s;
    }

    void loadChecks()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, failure);
        // The row's tag serves as folder name and as the name in the expected messages, which
        // keeps the rows apart on disk.
        const QString folderName = QString::fromLatin1(QTest::currentDataTag());
        const QString folder = makeFolder(folderName, entries);
        // An announced message that never arrives fails the row too, so this also proves that the
        // loading message is written when the load fails.
        QTest::ignoreMessage(QtInfoMsg, qPrintable(u"Loading template at "_s + folderName));
        if (!failure.isEmpty())
            QTest::ignoreMessage(QtCriticalMsg, qPrintable(failure.arg(folderName)));
        const auto loaded = Template::load(folder);
        // An empty failure text means that the load must succeed, so the two booleans have to
        // agree.
        QCOMPARE(bool(loaded), failure.isEmpty());
        if (loaded)
            QCOMPARE(loaded->path(), folder);
    }

    // A FIFO in a template's place would wait for a writer for ever: it is refused unopened.
    void fifoDescriptionIsRefusedUnopened()
    {
        // Everything except the description is in place, so the FIFO is the only reason left for a
        // refusal.
        const QString folder = makeFolder(u"fifo"_s, {u"templates/blog.html=x"_s, u"assets/"_s});
        const QByteArray fifo = QFile::encodeName(folder + u"/template.json"_s);
        QCOMPARE(mkfifo(fifo.constData(), 0600), 0);
        // Shared by both threads, hence atomic: done tells the watchdog to stop, and unblocked
        // records that it had to step in.
        std::atomic<bool> done = false, unblocked = false;
        // Waits at most 100 times 50 ms, about five seconds, and then opens the FIFO for writing,
        // which would release a load blocked on opening it for reading. Without this a regression
        // would hang the test run instead of failing it. O_NONBLOCK makes the open fail at once if
        // nobody is reading, so the watchdog itself cannot get stuck.
        std::thread watchdog([&] {
            for (int i = 0; i < 100 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!done) {
                unblocked = true;
                ::close(::open(fifo.constData(), O_WRONLY | O_NONBLOCK));
            }
        });
        QTest::ignoreMessage(QtInfoMsg, "Loading template at fifo");
        QTest::ignoreMessage(QtCriticalMsg, "Unable to load template.json at fifo");
        const auto loaded = Template::load(folder);
        done = true;
        // Must come before the checks below: a failing QVERIFY returns from the function, and
        // destroying a thread that was not joined ends the program. After the join, unblocked has
        // its final value.
        watchdog.join();
        QVERIFY(!loaded);
        QVERIFY(!unblocked);
    }

    void optionalKeysStayAbsent()
    {
        const QString folder = makeFolder(u"absent"_s, {u"template.json="_s + QString::fromUtf8(minimalJson),
                                                       u"templates/blog.html=x"_s, u"assets/"_s});
        QTest::ignoreMessage(QtInfoMsg, "Loading template at absent");
        const auto loaded = Template::load(folder);
        QVERIFY(loaded);
        // Absent keys stay empty optionals instead of taking a default, which lets toJson below
        // leave them out again.
        QVERIFY(!loaded->settings);
        QVERIFY(!loaded->idealItemsPerPage);
        QVERIFY(!loaded->generateTagPages);
        QVERIFY(!loaded->buildNumber);
        // With no ideal number the count is 10 and no warning is logged; init would fail the slot
        // on one.
        QCOMPARE(loaded->itemsPerPage(), 10);
        QCOMPARE(loaded->toJson(), QJsonDocument::fromJson(minimalJson).object());
        // Both paths are put together from the folder alone: neither simple.html nor style.css
        // exists in this fixture.
        QCOMPARE(loaded->blogSimplePath(), folder + u"/templates/simple.html"_s);
        QCOMPARE(loaded->styleCSSPath(), folder + u"/assets/style.css"_s);
    }

    void itemsPerPage_data()
    {
        QTest::addColumn<int>("ideal");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("warns");
        // The smallest value kept is 1. Zero and negative numbers give 10 with a warning, unlike
        // an absent key, which gives 10 silently.
        QTest::newRow("positive-kept") << 25 << 25 << false;
        QTest::newRow("one-kept") << 1 << 1 << false;
        QTest::newRow("zero-falls-back") << 0 << 10 << true;
        QTest::newRow("negative-falls-back") << -3 << 10 << true;
    }

    void itemsPerPage()
    {
        QFETCH(int, ideal);
        QFETCH(int, expected);
        QFETCH(bool, warns);
        const QByteArray json = R"({"name":"P","description":"d","author":"a","version":"1","idealItemsPerPage":)"_ba
                                + QByteArray::number(ideal) + "}";
        // Decoding from bytes needs no folder and therefore no announced loading message.
        const auto decoded = Template::fromJson(json);
        QVERIFY(decoded);
        // The number is stored as written, even 0 or -3; the fallback to 10 is applied only when
        // itemsPerPage() is asked.
        QCOMPARE((*decoded)->idealItemsPerPage, std::optional(ideal));
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"idealItemsPerPage"_s));
        QCOMPARE((*decoded)->itemsPerPage(), expected);
    }

    void roundTripsEveryKey()
    {
        // Mixes true and false on purpose of the comparison below: a false flag has to be written
        // back, not mistaken for an absent one.
        const QByteArray json = R"({"name":"T","description":"d","author":"a","version":"2",
            "idealItemsPerPage":5,"generateIndexPagination":true,"generateTagPages":false,
            "generateArchive":true,"buildNumber":7,"generateNFTMetadata":true,"unknown":[1],
            "settings":{"accent":{"name":"Accent","type":"color","defaultValue":"#f00","description":"c"}}})"_ba;
        const auto decoded = Template::fromJson(json);
        QVERIFY(decoded);
        QJsonObject expected = QJsonDocument::fromJson(json).object();
        // Unknown keys are accepted on reading but not kept, so the output equals the input
        // without this one.
        expected.remove(u"unknown"_s);
        QCOMPARE((*decoded)->toJson(), expected);
        QCOMPARE((*decoded)->settings->value(u"accent"_s).defaultValue, u"#f00"_s);
    }

    void settingsCompareByValue()
    {
        const TemplateSetting a{u"Accent"_s, u"color"_s, u"#f00"_s, u"c"_s};
        TemplateSetting b = a;
        // Equal values must give equal hashes. The unequal pair below is not checked for different
        // hashes, since collisions are allowed.
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.description = u"other"_s;
        QVERIFY(a != b);
    }

    void styleFingerprint_data()
    {
        // An optional, because an empty sheet and a missing one differ: the first has a hash, the
        // second has none.
        QTest::addColumn<QStringList>("assets");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("empty-sheet") << QStringList{u"assets/style.css"_s}
                                     << std::optional(u"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"_s);
        QTest::newRow("abc-sheet") << QStringList{u"assets/style.css=abc"_s}
                                   << std::optional(u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
        QTest::newRow("no-sheet") << QStringList{u"assets/"_s} << std::optional<QString>();
    }

    void styleFingerprint()
    {
        QFETCH(QStringList, assets);
        QFETCH(std::optional<QString>, expected);
        const QString name = u"css-"_s + QString::fromLatin1(QTest::currentDataTag());
        const QString folder = makeFolder(name, QStringList{u"template.json="_s + QString::fromUtf8(minimalJson),
                                                            u"templates/blog.html=x"_s} + assets);
        QTest::ignoreMessage(QtInfoMsg, qPrintable(u"Loading template at "_s + name));
        const auto loaded = Template::load(folder);
        QVERIFY(loaded);
        // This first call fixes the answer, so it has to come before the file is changed.
        QCOMPARE(loaded->styleCSSHash(), expected);
        // The first answer is kept, the absence included, until the folder is loaded again.
        QFile sheet(loaded->styleCSSPath());
        // Opening for writing creates the file in the "no-sheet" row and empties it in the others,
        // so each row ends with a sheet that its kept answer does not describe.
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        sheet.write("changed");
        sheet.close();
        QCOMPARE(loaded->styleCSSHash(), expected);
    }

    // A loaded template reads and parses its page templates (and what they include) once; edits
    // to the files show in the pages of the next load.
    void pageTemplatesAreReadOncePerLoad()
    {
        // The simple page consists only of an include, so its text shows whether the included file
        // was read again.
        const QString folder = makeFolder(u"pages"_s, {u"template.json="_s + QString::fromUtf8(minimalJson),
                                                      u"templates/blog.html=v1 {{ article_title }}"_s,
                                                      u"templates/simple.html={% include \"part.html\" %}"_s,
                                                      u"templates/part.html=part1"_s, u"assets/"_s});
        QTest::ignoreMessage(QtInfoMsg, "Loading template at pages");
        const auto first = Template::load(folder);
        QVERIFY(first);
        // Both pages are rendered before the edits so that all three files have been read by then.
        QCOMPARE(rendered(*first, false), u"v1 T"_s);
        QCOMPARE(rendered(*first, true), u"part1"_s);

        write(first->blogPath(), "v2 {{ article_title }}");
        write(first->templatesPath() + u"/part.html"_s, "part2");
        QCOMPARE(rendered(*first, false), u"v1 T"_s);
        QCOMPARE(rendered(*first, true), u"part1"_s);

        QTest::ignoreMessage(QtInfoMsg, "Loading template at pages");
        // The first template is still alive here, so the new texts show that two loads of one
        // folder do not share parsed pages.
        const auto second = Template::load(folder);
        QVERIFY(second);
        QCOMPARE(rendered(*second, false), u"v2 T"_s);
        QCOMPARE(rendered(*second, true), u"part2"_s);
    }
};

// Runs the slots under a QCoreApplication, without a display. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTemplate)
#include "tst_template.moc"
