/*
 * Runs TemplateStore against real folders on disk. The tests build a Library in a temporary
 * directory, hand its root to a store, call load(), and then compare the listed templates, the
 * files left behind, the signals and the notices with what is expected. The reload tests then edit
 * files under the running store and let the event loop turn until the monitors answer. Two things
 * are shared by the whole process: the selection kept in QSettings, which init() clears before
 * each test, and the NotificationCenter instance, which tests spy on from a chosen moment.
 */
#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <model/notificationcenter.h>
#include <platform/foldertree.h>
#include <platform/jsonsettings.h>
#include <render/template.h>
#include <templatestore/templatebrowsernotifications.h>
#include <templatestore/templatemonitor.h>
#include <templatestore/templatestore.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using Render::TemplateStore;

// A library of its own; its "Templates" folder is filled by the store or by the test.
class Library final
{
public:
    QString root() const { return m_dir.path(); }
    QString templates() const { return m_dir.path() + u"/Templates"_s; }
    // The name may go on below the folder, so folder("Plain/templates/blog.html") gives the path
    // of a file.
    QString folder(const QString &name) const { return templates() + u'/' + name; }

    // A copy of the built-in "Plain" under another folder, its description changed by `edit`.
    void addTemplate(const QString &folderName, const std::function<void(QJsonObject &)> &edit) const
    {
        // A fresh library has no "Templates" folder yet, so the copy has to create it when this is
        // called before the first load(). The edit comes second because it rewrites the copied
        // template.json.
        QVERIFY(FolderTree::copy(builtIn(u"Plain"_s), folder(folderName)));
        editDescription(folderName, edit);
    }
    void editDescription(const QString &folderName, const std::function<void(QJsonObject &)> &edit) const
    {
        // The file is read whole and closed before it is opened again, since an open QFile cannot
        // be reopened in another mode. Truncate matters when the edit makes the text shorter, as
        // removing a key does; otherwise the tail of the old JSON would remain.
        QFile file(folder(folderName) + u"/template.json"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        edit(json);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The bytes reach the disk at the latest when `file` is destroyed on return, so a store
        // loaded after this call reads the edited description.
        file.write(QJsonDocument(json).toJson());
    }
    static QString builtIn(const QString &name)
    {
        // Gives the location of the built-in's source, not of the library's copy. An unknown name
        // gives an empty string.
        for (const auto &entry : SiteTemplates::VorletSiteTemplates::builtInTemplates()) {
            if (entry.name == name)
                return *entry.base;
        }
        return {};
    }

private:
    // The folder is deleted with this object. Tests declare the Library before the store, so that
    // the store and its monitors go first and do not see the files vanish.
    QTemporaryDir m_dir;
};

// Changes a file in place, keeping the same file under the path, and closes it on return, so one
// call is one finished write.
static void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(bytes);
}

// The first argument of the posted signal is the name of the notification; the names come back in
// the order they were posted.
static QStringList postedNames(const QSignalSpy &spy)
{
    QStringList names;
    for (const QList<QVariant> &call : spy)
        names.append(call.at(0).toString());
    return names;
}

// QTest runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the test of the same name, which then runs once for each row, with init() before each
// of these runs.
class TestTemplateStore final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode moves the standard locations away from the user's own. It is switched on here,
        // once, before init() touches QSettings for the first time.
        QStandardPaths::setTestModeEnabled(true);
        installSettingsFormat();
    }
    void init()
    {
        // The pattern matches any text, so a single warning fails the test. QTest forgets the
        // setting when a test function ends, which is why it is made here and not in
        // initTestCase().
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        // A selection written by one test would otherwise be found by the next, since QSettings
        // outlives the store.
        QSettings().remove(QString::fromLatin1(TemplateStore::selectedTemplateIDKey));
    }

    void emptyLibraryGetsTheBuiltIns()
    {
        Library library;
        TemplateStore store(library.root());
        QVERIFY(store.load());
        // The names are expected in alphabetical order, not in the order of installation or of
        // folders.
        QCOMPARE(store.templateNames(), (QStringList{u"Plain"_s, u"Tindrel"_s}));
        QVERIFY(store.brokenTemplates().isEmpty());
        // Copies of compiled-in files are ordinary files of the user.
        QVERIFY(QFileInfo(library.folder(u"Plain/templates/blog.html"_s)).isWritable());
        // The listed template lives in the library's copy, so edits made by the user there are
        // what the store works with.
        QCOMPARE(store.templateNamed(u"Tindrel"_s)->path(), library.folder(u"Tindrel"_s));
        QVERIFY(!store.templateNamed(u"Missing"_s));
        // One monitor for each listed template, in the same order: the first one carries the hash
        // of "Plain". The name is hashed, so the object name has the same length and plain
        // characters whatever the template is called.
        QCOMPARE(store.monitors().size(), size_t(2));
        QCOMPARE(store.monitors().front()->objectName(),
                 u"vorlet.template.monitor."_s
                     + QString::fromLatin1(QCryptographicHash::hash("Plain", QCryptographicHash::Md5).toHex()));
        QVERIFY(store.monitors().front()->isMonitoring());
    }

    // Installed templates are listed beside the built-ins; one that does not load is listed
    // apart with its reason, and two folders of one name give one entry.
    void installedAndBrokenTemplates()
    {
        Library library;
        // The copy starts out with the name "Plain" in its description, so the name has to be
        // changed for it to count as another template; the folder name alone does not do that.
        library.addTemplate(u"Notebook"_s, [](QJsonObject &json) { json[u"name"_s] = u"Notebook"_s; });
        library.addTemplate(u"Notebook copy"_s, [](QJsonObject &json) { json[u"name"_s] = u"Notebook"_s; });
        // Fails at the description, because a required key is gone.
        library.addTemplate(u"Broken"_s, [](QJsonObject &json) { json.remove(u"author"_s); });
        // Has a good description and fails one step later, at the page removed below.
        library.addTemplate(u"No Pages"_s, [](QJsonObject &json) { json[u"name"_s] = u"No Pages"_s; });
        QVERIFY(QFile::remove(library.folder(u"No Pages/templates/blog.html"_s)));

        TemplateStore store(library.root());
        // ignoreMessage() also sets an expectation: the test fails if the message does not come.
        // Both calls must stand before load(), which prints them.
        QTest::ignoreMessage(QtCriticalMsg, "Unable to load template.json at Broken");
        QTest::ignoreMessage(QtCriticalMsg, "Template directory No Pages has no blog.html");
        QVERIFY(store.load());
        // Plain and Tindrel were not in the library beforehand; load() adds them even when the
        // folder already holds other templates.
        QCOMPARE(store.templateNames(), (QStringList{u"Notebook"_s, u"Plain"_s, u"Tindrel"_s}));
        // The second Notebook folder is a duplicate, not a broken template, so it is missing from
        // this list too.
        QCOMPARE(store.brokenTemplates().size(), 2);
        QCOMPARE(store.brokenTemplates().at(0).folderName, u"Broken"_s);
        QVERIFY2(store.brokenTemplates().at(0).message.contains(u"\"author\""_s),
                 qPrintable(store.brokenTemplates().at(0).message));
        QCOMPARE(store.brokenTemplates().at(1).folderName, u"No Pages"_s);
        QVERIFY(store.brokenTemplates().at(1).message.contains(u"blog.html"_s));
    }

    // When the library's copy of a built-in is replaced, and that the old copy is kept aside.
    void builtInUpdateRule_data()
    {
        // The rows are read against a built-in of version 1.0. Another version is replaced
        // whatever its build number, be it 2.0 with build 1 or 0.9 with build 5, so versions are
        // compared for difference and not for order. With equal versions the build number decides:
        // 1 is replaced, while 4 and 5 stay.
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("buildNumber"); // -1: none
        QTest::addColumn<bool>("underGit");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("same-version-same-build") << u"1.0"_s << 4 << false << false;
        QTest::newRow("same-version-lower-build") << u"1.0"_s << 1 << false << true;
        QTest::newRow("same-version-higher-build") << u"1.0"_s << 5 << false << false;
        QTest::newRow("newer-version-installed") << u"2.0"_s << 1 << false << true;
        QTest::newRow("other-version-higher-build") << u"0.9"_s << 5 << false << true;
        // Without a build number there is nothing to compare, and the equal version alone keeps
        // the copy.
        QTest::newRow("no-build-number-same-version") << u"1.0"_s << -1 << false << false;
        // Version 2.0 would be replaced by the rule above; the .git folder alone prevents it.
        QTest::newRow("git-keeps-any-version") << u"2.0"_s << 0 << true << false;
    }
    void builtInUpdateRule()
    {
        QFETCH(QString, version);
        QFETCH(int, buildNumber);
        QFETCH(bool, underGit);
        QFETCH(bool, replaced);
        Library library;
        {
            // The first store installs the built-ins. It goes out of scope before the files are
            // edited, so its monitors are gone and what follows is the work of the second store's
            // load().
            TemplateStore first(library.root());
            QVERIFY(first.load());
        }
        library.editDescription(u"Plain"_s, [&](QJsonObject &json) {
            json[u"version"_s] = version;
            if (buildNumber < 0)
                json.remove(u"buildNumber"_s);
            else
                json[u"buildNumber"_s] = buildNumber;
        });
        // The mark tells the user's copy from a fresh one. It also shows that an edited page has
        // no say in the rule: with the same version and build the marked page stays.
        append(library.folder(u"Plain/templates/blog.html"_s), "<!-- mine -->");
        // An empty .git folder is enough; no real repository is made.
        if (underGit)
            QVERIFY(QDir().mkpath(library.folder(u"Plain/.git"_s)));

        TemplateStore store(library.root());
        QVERIFY(store.load());
        // After a replacement the built-in's own 1.0 is listed, otherwise the version just
        // written, for example 2.0 in the git row.
        QCOMPARE(store.templateNamed(u"Plain"_s)->version, replaced ? u"1.0"_s : version);
        QFile blog(library.folder(u"Plain/templates/blog.html"_s));
        QVERIFY(blog.open(QIODevice::ReadOnly));
        QCOMPARE(blog.readAll().contains("<!-- mine -->"), !replaced);
        // Listing a folder that does not exist gives an empty list, so the rows without a
        // replacement need no case of their own.
        const QStringList aside = QDir(library.folder(u".replaced"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(aside.size(), replaced ? 1 : 0);
        if (replaced) {
            // The name of the kept folder holds the version that was replaced, not the new one:
            // the row with 0.9 expects a name beginning with "Plain-0.9-". What follows the last
            // dash is left open.
            QVERIFY2(aside.first().startsWith(u"Plain-"_s + version + u'-'), qPrintable(aside.first()));
            // The user's edits must survive in the kept copy, since it is now the one place that
            // holds them.
            QFile kept(library.folder(u".replaced/"_s + aside.first() + u"/templates/blog.html"_s));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QVERIFY(kept.readAll().contains("<!-- mine -->"));
        }
        QCOMPARE(store.templateNames(), (QStringList{u"Plain"_s, u"Tindrel"_s})); // ".replaced" is not listed
        QVERIFY(store.brokenTemplates().isEmpty());
    }

    // A built-in's name in a folder of another name: the built-in is installed beside it, and
    // the user's folder stays.
    void builtInNameInAnotherFolder()
    {
        Library library;
        // The edit touches the version alone, so the description still names the template "Plain"
        // and two folders claim the name. Although 0.1 differs from the built-in's version, this
        // folder is not taken for the library's copy, because its folder has another name.
        library.addTemplate(u"My Plain"_s, [](QJsonObject &json) { json[u"version"_s] = u"0.1"_s; });
        TemplateStore store(library.root());
        QVERIFY(store.load());
        QCOMPARE(store.templateNamed(u"Plain"_s)->path(), library.folder(u"Plain"_s));
        QVERIFY(QFile::exists(library.folder(u"My Plain/template.json"_s)));
    }

    // The selection is a template name kept in QSettings. It is saved as given, whether or not
    // such a template exists, so a template that is absent for a while does not lose its place.
    void selectionIsKeptAndRestored()
    {
        Library library;
        TemplateStore store(library.root());
        QVERIFY(store.load());
        // The spy is set up after load(), so that it counts what the selection posts and nothing
        // from loading.
        QSignalSpy posted(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);
        store.setSelectedTemplateID(u"Gone"_s);
        QCOMPARE(QSettings().value(QString::fromLatin1(TemplateStore::selectedTemplateIDKey)).toString(), u"Gone"_s);
        // Comparing the whole list shows that exactly one notification went out.
        QCOMPARE(postedNames(posted), QStringList{Render::TemplateBrowserNotification::titleAndSubtitleUpdated});
        QVERIFY(!store.selectedTemplate());

        // A second store on the same library knows nothing of the first one's members; the choice
        // can reach it through the settings alone.
        TemplateStore later(library.root());
        QVERIFY(later.load());
        later.restoreSelection();
        QCOMPARE(later.selectedTemplateID(), std::optional<QString>(u"Gone"_s)); // restored though missing
        later.setSelectedTemplateID(u"Tindrel"_s);
        QCOMPARE(later.selectedTemplate()->name, u"Tindrel"_s);
        // Clearing the selection removes the key instead of writing an empty value, so a later
        // contains() tells "no selection" from a stored name.
        later.setSelectedTemplateID(std::nullopt);
        QVERIFY(!QSettings().contains(QString::fromLatin1(TemplateStore::selectedTemplateIDKey)));
    }

    // Any file of a template, changed in place or replaced by a rename, reloads it once per
    // burst; the reloaded template is selected and the browser told.
    void changedTemplateIsReloaded_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("byRename");
        QTest::newRow("description-in-place") << u"template.json"_s << false;
        // A rename puts a new file under the old path. A watch bound to the old file would end
        // there, which the second round of the test would show.
        QTest::newRow("description-saved-by-rename") << u"template.json"_s << true;
        QTest::newRow("page-in-place") << u"templates/blog.html"_s << false;
        QTest::newRow("partial-saved-by-rename") << u"templates/footer.html"_s << true;
        QTest::newRow("style-sheet") << u"assets/style.css"_s << false;
    }
    void changedTemplateIsReloaded()
    {
        QFETCH(QString, file);
        QFETCH(bool, byRename);
        Library library;
        TemplateStore store(library.root());
        QStringList notices;
        store.setNotify([&notices](const QString &title, const QString &) { notices.append(title); });
        QVERIFY(store.load());
        store.setSelectedTemplateID(u"Tindrel"_s); // the browser shows another template
        // Holding the old template keeps its memory in use, so the new one cannot get the same
        // address and the comparison of pointers below means something.
        const std::shared_ptr<const Render::Template> before = store.templateNamed(u"Plain"_s);
        QSignalSpy reloaded(&store, &TemplateStore::templateReloaded);
        QSignalSpy posted(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);

        const QString path = library.folder(u"Plain/"_s + file);
        for (int round = 0; round < 2; ++round) { // the watch holds after the first change
            // Five writes about 20 ms apart form one burst and must lead to a single reload, not
            // five.
            for (int write = 0; write < 5; ++write) {
                if (byRename) {
                    QFile::copy(path, path + u".tmp"_s);
                    append(path + u".tmp"_s, "\n");
                    // QFile::rename() does not overwrite, so the old file has to go first. For a
                    // moment the path is empty; a reload in that gap would fail to load and add a
                    // notice that the last check does not expect.
                    QVERIFY(QFile::remove(path));
                    QVERIFY(QFile::rename(path + u".tmp"_s, path));
                } else {
                    append(path, "\n");
                }
                // qWait() keeps the event loop running, so change events arrive during the burst
                // as they would in the program. A plain sleep would hold them all back to the end.
                QTest::qWait(20);
            }
            QVERIFY(reloaded.wait(5000));
            // The extra wait gives a surplus reload time to show up before the count: one after
            // the first round, two after the second.
            QTest::qWait(Render::TemplateMonitor::settleMilliseconds * 2);
            QCOMPARE(reloaded.size(), round + 1);
            if (round == 0) {
                // The selection stays where the user left it, and its preview is not redrawn.
                QCOMPARE(store.selectedTemplateID(), std::optional<QString>(u"Tindrel"_s));
                QVERIFY(!postedNames(posted).contains(Render::TemplateBrowserNotification::refreshPreview));
                // The first round ran with another template shown, the second runs with the
                // changed one shown; the preview may be redrawn in the second case alone.
                store.setSelectedTemplateID(u"Plain"_s);
            }
        }
        QCOMPARE(reloaded.first().first().toString(), u"Plain"_s);
        QVERIFY(store.templateNamed(u"Plain"_s) != before); // parsed pages are read afresh
        QCOMPARE(store.selectedTemplateID(), std::optional<QString>(u"Plain"_s));
        // The template shown changed: its preview is drawn again.
        QVERIFY(postedNames(posted).contains(Render::TemplateBrowserNotification::refreshPreview));
        QCOMPARE(notices, (QStringList{u"Template Plain reloaded"_s, u"Template Plain reloaded"_s}));
    }

    // A user's template whose folder is named otherwise than the template: its own folder is
    // watched, and an edit there reaches the listed template (and so the sites using it).
    void templateInAFolderOfAnotherNameIsReloaded()
    {
        Library library;
        library.addTemplate(u"my-journal"_s, [](QJsonObject &json) { json[u"name"_s] = u"Journal"_s; });
        TemplateStore store(library.root());
        // An empty function is a valid notifier; this test does not look at notices.
        store.setNotify({});
        QVERIFY(store.load());
        const std::shared_ptr<const Render::Template> before = store.templateNamed(u"Journal"_s);
        QVERIFY(before);
        // The path keeps the real folder name. If it were built from the template's name it would
        // point to "Journal", which does not exist.
        QCOMPARE(before->path(), library.folder(u"my-journal"_s));
        QSignalSpy reloaded(&store, &TemplateStore::templateReloaded);
        append(library.folder(u"my-journal/templates/blog.html"_s), "<!-- edited -->\n");
        QVERIFY(reloaded.wait(5000));
        QCOMPARE(reloaded.first().first().toString(), u"Journal"_s);
        // The template has to be fetched again: a reload puts a new object in the list and leaves
        // the one held in `before` as it was.
        const std::shared_ptr<const Render::Template> after = store.templateNamed(u"Journal"_s);
        QVERIFY(after && after != before);
        QCOMPARE(after->path(), library.folder(u"my-journal"_s));
    }

    // A template that no longer loads keeps its last good entry and says why.
    void brokenEditKeepsTheTemplate()
    {
        Library library;
        TemplateStore store(library.root());
        QStringList notices;
        store.setNotify([&notices](const QString &title, const QString &body) { notices.append(title + u" | "_s + body); });
        QVERIFY(store.load());
        QSignalSpy reloaded(&store, &TemplateStore::templateReloaded);
        // Announced before the write, since the message is printed later, while the event loop
        // runs in the wait below.
        QTest::ignoreMessage(QtCriticalMsg, "Unable to load template.json at Tindrel");
        {
            // The inner scope closes the file, so the whole broken text is on disk before the wait
            // begins.
            QFile description(library.folder(u"Tindrel/template.json"_s));
            QVERIFY(description.open(QIODevice::WriteOnly | QIODevice::Truncate));
            description.write("{ not json");
        }
        // A failed load emits no templateReloaded, so the notice is the sign to wait for. The
        // macro keeps events running while it polls, for up to five seconds.
        QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, 5000);
        QCOMPARE(reloaded.size(), 0);
        // The expected version is read from the built-in's source, because the library's own
        // description can no longer be parsed.
        QCOMPARE(store.templateNamed(u"Tindrel"_s)->version, Render::Template::load(Library::builtIn(u"Tindrel"_s))->version);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().startsWith(u"Template Tindrel failed to load | "_s), qPrintable(notices.first()));
    }

    // A second load replaces the monitors: one change, one reload.
    void reloadReplacesMonitors()
    {
        Library library;
        TemplateStore store(library.root());
        store.setNotify({});
        QVERIFY(store.load());
        QVERIFY(store.load());
        // Two loads of two templates leave two monitors, not four. With the old ones still in
        // place the single write below would be answered twice.
        QCOMPARE(store.monitors().size(), size_t(2));
        QSignalSpy reloaded(&store, &TemplateStore::templateReloaded);
        // A change that leaves the template's files as they were is none.
        QVERIFY(QDir().mkpath(library.folder(u"Plain/.git/objects"_s)));
        // wait() returns false when its time runs out, which is the wanted result here; three
        // settle times are enough for a wrongly started reload to arrive.
        QVERIFY(!reloaded.wait(Render::TemplateMonitor::settleMilliseconds * 3));
        append(library.folder(u"Plain/templates/index.html"_s), "\n");
        QVERIFY(reloaded.wait(5000));
        QTest::qWait(Render::TemplateMonitor::settleMilliseconds * 2);
        QCOMPARE(reloaded.size(), 1);
    }
};

// The main function brings up an event loop without a GUI, which the waits and monitors need. The
// moc file is included at the end because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestTemplateStore)
#include "tst_templatestore.moc"
