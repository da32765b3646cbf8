/*
 * Drives the template browser window over a throwaway template library on disk and checks what the
 * window shows, stores and hands to the desktop. The tests build a BrowserFixture first and a
 * TBWindow over its store second, so a window is gone before the store it refers to. Input goes in
 * through toolbar actions, sidebar rows, mouse events or files written into the library; results
 * are read back from labels, splitter sizes, the web page, QSettings and the calls the FakeOpener
 * recorded. QSettings outlives a single test, so init() clears the browser's keys each time. Page
 * loads, pane slides and folder watching finish in the event loop, hence the many checks that
 * retry until a timeout.
 */
#include "fakeopener.h"

#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <platform/foldertree.h>
#include <platform/jsonsettings.h>
#include <model/ipfsgateway.h>
#include <templatebrowser/tbtoolbar.h>
#include <templatebrowser/tbwindow.h>
#include <templatebrowser/templatebrowserinspectorview.h>
#include <templatebrowser/templatebrowsermodel.h>
#include <templatebrowser/templatebrowsersidebar.h>
#include <templatebrowser/templatepreviewview.h>
#include <render/template.h>
#include <templatestore/templatemonitor.h>
#include <templatestore/templatestore.h>
#include <views/widgets/apppalette.h>
#include <views/runscript.h>
#include <views/safewebview.h>
#include <views/widgets/threepanesplitter.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using Render::TBWindow;
using Render::TemplateBrowserModel;
using Render::TemplateStore;

// A library with the built-ins and, when asked, a bare template without settings, paging or
// build number.
class BrowserFixture final
{
public:
    // Loads the store twice. The first load puts the built-in folders in place, the additions are
    // then made beside and inside them, and the second load picks up the library as the tests will
    // see it.
    explicit BrowserFixture(bool withBare = false)
    {
        (void)store.load(); // the built-ins first
        // An empty folder is enough here: gitBadge() relies on it to tell Tindrel from the
        // templates without one, and no repository is created.
        QDir().mkpath(folder(u"Tindrel/.git"_s));
        if (withBare) {
            // Bare starts as a full copy of the built-in Plain, so it has page templates to load.
            // Only its description file is then replaced.
            const QString bare = m_dir.path() + u"/Templates/Bare"_s;
            QString plain;
            for (const auto &entry : SiteTemplates::VorletSiteTemplates::builtInTemplates()) {
                if (entry.name == u"Plain"_s)
                    plain = *entry.base;
            }
            (void)FolderTree::copy(plain, bare);
            QFile file(bare + u"/template.json"_s);
            // Truncate drops the settings, paging and build number that came with the copied
            // description. The four keys left make the inspector fall back on its defaults, which
            // inspectorShowsTheSelectedTemplate() expects to be 10 items and build 1.
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(R"({"name": "Bare", "description": "Nothing more.", "author": "Me", "version": "0.1"})");
        }
        (void)store.load();
        // From here on the store has an empty notifier. A test that wants to see the notices sets
        // its own after the fixture is built, as brokenTemplateShowsItsError() does.
        store.setNotify({});
    }
    // The body runs before any member is destroyed, so the selection is cleared while the store
    // and its folder still exist.
    ~BrowserFixture() { store.setSelectedTemplateID(std::nullopt); }
    QString folder(const QString &name) const { return m_dir.path() + u"/Templates/"_s + name; }

    // The order of these members matters: the store is built from the folder's path, so the folder
    // comes first. Destruction runs the other way, so the opener's hooks are reset first and the
    // folder is deleted last, after the store has gone.
    QTemporaryDir m_dir;
    TemplateStore store{m_dir.path()};
    FakeOpener opener;
};

// Turns a separator into an empty string, so that one list comparison checks the texts, their
// order and the grouping of the menu together.
static QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QString() : action->text());
    return texts;
}

// Selects through the sidebar widget rather than the store, so a test also covers the way from the
// list to the store. The row is found by the name kept under Qt::UserRole + 1, not by what is
// displayed: Tindrel is presented under the edition's name but is still found as "Tindrel".
static void select(TBWindow &window, const QString &name)
{
    Render::TemplateBrowserSidebar *sidebar = window.sidebar();
    for (int row = 0; row < sidebar->count(); ++row) {
        if (sidebar->item(row)->data(Qt::UserRole + 1).toString() == name) {
            sidebar->setCurrentRow(row);
            return;
        }
    }
    QFAIL(qPrintable(u"no row "_s + name));
}

// A missing label gives a null string, which compares equal to an empty one. The result therefore
// proves that a label exists only when it is compared with text that is not empty.
static QString labelText(QWidget *parent, const QString &objectName)
{
    const QLabel *label = parent->findChild<QLabel *>(objectName);
    return label ? label->text() : QString();
}

// Breaks the page template `file` of the template folder: an "if" that never ends.
static void breakPage(const QString &file)
{
    QFile page(file);
    QVERIFY(page.open(QIODevice::WriteOnly | QIODevice::Truncate));
    page.write("<p>{% if article.title %}\n{{ article.title }}\n");
}

// Waits until the preview shows a page whose path ends with `suffix`.
static bool waitForPreview(TBWindow &window, const QString &suffix)
{
    Views::SafeWebView *web = window.preview()->webView();
    // Both conditions are needed: the address can already be the new one while the page is still
    // loading, and a finished page can still be the previous one. The path leaves out the query,
    // so the changing "t=" part does not disturb the match. Gives false after 15 seconds.
    return QTest::qWaitFor([&] { return web->url().path().endsWith(suffix) && !web->page()->isLoading(); }, 15000);
}

// Drags the divider before pane `index` of the splitter to `to` (in the splitter's coordinates),
// as the mouse would.
static void dragHandle(QSplitter *splitter, int index, int to)
{
    QSplitterHandle *handle = splitter->handle(index);
    // The handle is gripped at its left edge, x = 0, so the pointer's offset within it is zero and
    // the edge itself lands on `to`. That is why separatorsFollowTheDividers() can drag handle 1
    // to 260 and expect the first pane to be exactly 260 wide.
    const QPoint start(0, handle->height() / 2);
    const QPoint end = handle->mapFrom(splitter, QPoint(to, handle->height() / 2));
    const auto send = [handle](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        // Delivery is direct, without the event queue, so the whole press, move and release has
        // been handled when dragHandle() returns.
        QApplication::sendEvent(handle, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, end, Qt::LeftButton);
    // The button that changed is still the left one, but no button is held after a release, so the
    // set of held buttons is empty.
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);
}

// Qt Test runs the private slots in the order they are declared: initTestCase() once at the start,
// init() before each test and before each row of a data-driven one. A slot ending in _data
// supplies the rows that its namesake reads with QFETCH.
class TestTemplateBrowser final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Must come before any test installs a desktop entry: FakeOpener::install() writes to the
        // standard applications folder, and test mode moves that folder away from the user's own.
        QStandardPaths::setTestModeEnabled(true);
        installSettingsFormat();
        Views::AppPalette::apply(*qApp);
    }
    // Clearing before a test rather than after it also covers a predecessor that failed and
    // returned halfway. A leftover collapsed inspector or preview index would otherwise change the
    // layout and the page that the next window starts with.
    void init()
    {
        QSettings settings;
        for (const char *key : {TemplateStore::selectedTemplateIDKey, TemplateBrowserModel::inspectorCollapsedKey,
                                TemplateBrowserModel::previewIndexKey, TemplateBrowserModel::windowFrameKey,
                                TemplateBrowserModel::splitterStateKey})
            settings.remove(QString::fromLatin1(key));
    }

    void titlesAndToolbarFollowTheSelection()
    {
        BrowserFixture fixture;
        TBWindow window(fixture.store);
        QCOMPARE(window.windowTitle(), u"Template Browser"_s);
        QCOMPARE(window.size(), QSize(800, 400));
        QVERIFY(!window.toolbarItem(u"TemplateBrowserToolbarReloadItem"_s)->isEnabled());
        QVERIFY(!window.toolbarItem(u"TemplateBrowserToolbarRevealItem"_s)->isEnabled());
        QVERIFY(!window.toolbarItem(u"TemplateBrowserToolbarVSCodeItem"_s)); // no editor on this desktop
        QVERIFY(window.toolbarItem(u"TemplateBrowserToolbarPreviewItem0"_s)->isChecked());
        // The two preview segments are one item, "Preview Mode", to the pointer and to a screen reader.
        const QWidget *group = window.toolbar()->findChild<QWidget *>(u"TemplateBrowserToolbarPreviewItemGroup"_s);
        QVERIFY(group);
        QCOMPARE(group->accessibleName(), u"Preview Mode"_s);
        QCOMPARE(group->toolTip(), u"Toggle Preview Mode"_s);
        QStringList segments;
        for (const QToolButton *button : group->findChildren<QToolButton *>())
            segments.append(button->accessibleName());
        QCOMPARE(segments, (QStringList{u"Blog"_s, u"Index"_s}));

        select(window, u"Tindrel"_s);
        const std::shared_ptr<const Render::Template> tindrel = fixture.store.templateNamed(u"Tindrel"_s);
        QCOMPARE(fixture.store.selectedTemplateID(), std::optional<QString>(u"Tindrel"_s));
        QCOMPARE(window.model().subtitle(), tindrel->author + u" \u00B7 Version "_s + tindrel->version);
        // The edition's own template is called by the running edition's name.
        QCOMPARE(window.model().title(), Model::IPFSGateways::editionName());
        QCOMPARE(window.windowTitle(), Model::IPFSGateways::editionName() + u" \u2014 "_s + window.model().subtitle());
        // The toolbar's heading shows both, whole, in the smallest window.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(window.toolbar()->titleLabel()->text(), Model::IPFSGateways::editionName());
        QCOMPARE(window.toolbar()->subtitleLabel()->text(), window.model().subtitle());
        QVERIFY(window.toolbar()->subtitleLabel()->isVisible());
        QVERIFY(window.toolbarItem(u"TemplateBrowserToolbarRevealItem"_s)->isEnabled());
        window.toolbarItem(u"TemplateBrowserToolbarRevealItem"_s)->trigger();
        // Comparing the whole list also proves that a single trigger opened the folder once and
        // nothing else before it.
        QCOMPARE(fixture.opener.urls, QList<QUrl>{QUrl::fromLocalFile(fixture.folder(u"Tindrel"_s))});

        // A selection made elsewhere shows in the list; none clears it.
        fixture.store.setSelectedTemplateID(u"Plain"_s);
        // The other direction from select(): the store changes first and the open window has to
        // follow. Clearing the selection must also bring back the plain window title.
        QCOMPARE(window.sidebar()->selectedItems().size(), 1);
        QCOMPARE(window.sidebar()->selectedItems().first()->data(Qt::UserRole + 1).toString(), u"Plain"_s);
        fixture.store.setSelectedTemplateID(std::nullopt);
        QVERIFY(window.sidebar()->selectedItems().isEmpty());
        QCOMPARE(window.windowTitle(), u"Template Browser"_s);
    }

    void inspectorShowsTheSelectedTemplate()
    {
        BrowserFixture fixture(true);
        TBWindow window(fixture.store);
        QWidget *inspector = window.inspector();
        QCOMPARE(labelText(inspector, u"noTemplateSelected"_s), u"No Template Selected"_s);

        select(window, u"Plain"_s);
        QCOMPARE(labelText(inspector, u"description"_s), fixture.store.templateNamed(u"Plain"_s)->description);
        QCOMPARE(labelText(inspector, u"Ideal Items Per Page"_s), u"10"_s);
        // The -1 makes a missing build number fail the test. The inspector shows 1 for a template
        // without one, as the Bare case below checks, so falling back on 1 here would hide the
        // loss.
        QCOMPARE(labelText(inspector, u"Build Number"_s),
                 QString::number(fixture.store.templateNamed(u"Plain"_s)->buildNumber.value_or(-1)));
        QCOMPARE(labelText(inspector, u"settingsHeader"_s), u"Template-Level Settings"_s);
        QVERIFY(inspector->findChild<QWidget *>(u"setting:highlightColor"_s));
        QVERIFY(inspector->findChild<QWidget *>(u"setting:footer_text"_s));

        select(window, u"Bare"_s); // no paging, build number or settings in its description
        QCOMPARE(labelText(inspector, u"Ideal Items Per Page"_s), u"10"_s);
        QCOMPARE(labelText(inspector, u"Build Number"_s), u"1"_s);
        QVERIFY(!inspector->findChild<QLabel *>(u"settingsHeader"_s));
    }

    // Each row pairs the desktop entries to install with the menu expected from them, an empty
    // string standing for a separator. The first list begins with one because menuTexts() reads
    // the menu's actions, where a separator is present even with no entry above it.
    void sidebarRowMenu_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("no-outside-tools") << QStringList()
                                          << QStringList{QString(), u"Open in Terminal"_s, QString(), u"Show in Folder"_s};
        QTest::newRow("every-outside-tool")
            << QStringList{u"code"_s, u"com.fournova.Tower"_s, u"com.googlecode.iterm2"_s}
            << QStringList{u"Edit Template"_s, QString(), u"Open in Tower"_s, u"Open in Terminal"_s,
                           u"Open in iTerm"_s, QString(), u"Show in Folder"_s};
    }
    void sidebarRowMenu()
    {
        QFETCH(QStringList, installed);
        QFETCH(QStringList, texts);
        BrowserFixture fixture;
        // The entries are written before the window and its menu are made, so the set of installed
        // applications is complete whenever the menu looks for them.
        for (const QString &id : installed)
            fixture.opener.install(id);
        TBWindow window(fixture.store);
        select(window, u"Plain"_s);
        // The menu of a row that is not the selected one acts on that row's template.
        std::unique_ptr<QMenu> menu(window.sidebar()->makeContextMenu(fixture.store.templateNamed(u"Tindrel"_s), &window));
        QCOMPARE(menuTexts(menu.get()), texts);
        const QString folder = fixture.folder(u"Tindrel"_s);
        // "Show in Folder" is the last entry in both rows, with or without outside tools.
        menu->actions().last()->trigger();
        QCOMPARE(fixture.opener.urls, QList<QUrl>{QUrl::fromLocalFile(folder)});
        for (QAction *action : menu->actions()) {
            if (action->text() == u"Edit Template"_s)
                action->trigger();
        }
        // The installed entry reads "/usr/bin/code --new-window %F". It is split into the program,
        // then the arguments, with %F replaced by the folder as one whole argument. The folder
        // appears a second time as the last member of the launch. In the row without tools there
        // is no "Edit Template" action to trigger, so nothing may have been launched.
        if (!installed.isEmpty()) // the entry's command with the folder, no shell between
            QCOMPARE(fixture.opener.launches,
                     (QList<Views::DesktopOpener::Launch>{{u"/usr/bin/code"_s, {u"--new-window"_s, folder}, folder}}));
        else
            QVERIFY(fixture.opener.launches.isEmpty());
    }

    void gitBadge()
    {
        BrowserFixture fixture; // Tindrel is kept under git
        TBWindow window(fixture.store);
        // Collects the names of the rows that carry a badge, so the comparison fails both for a
        // missing badge on Tindrel and for a stray one on another template.
        const auto badges = [&] {
            QStringList rows;
            for (int row = 0; row < window.sidebar()->count(); ++row) {
                QWidget *widget = window.sidebar()->itemWidget(window.sidebar()->item(row));
                if (widget->findChild<QLabel *>(u"gitBadge"_s))
                    rows.append(window.sidebar()->item(row)->data(Qt::UserRole + 1).toString());
            }
            return rows;
        };
        QCOMPARE(badges(), QStringList{u"Tindrel"_s});
    }

    void previewFollowsSelectionAndMode()
    {
        BrowserFixture fixture;
        fixture.store.setSelectedTemplateID(u"Plain"_s);
        TBWindow window(fixture.store);
        window.show();
        QVERIFY(waitForPreview(window, u"/Plain/preview/blog.html"_s));
        const QUrl first = window.preview()->url();
        // The query differs between renders while the path stays the same. The refresh check
        // further down relies on this to tell two renders of one page apart.
        QVERIFY(first.query().startsWith(u"t="_s));
        QVERIFY(runScript(window.preview()->webView()->page(), u"document.title"_s).contains(u"Template Preview Plain"_s));

        window.toolbarItem(u"TemplateBrowserToolbarPreviewItem1"_s)->trigger();
        QVERIFY(waitForPreview(window, u"/Plain/preview/index.html"_s));
        QCOMPARE(QSettings().value(QString::fromLatin1(TemplateBrowserModel::previewIndexKey)).toInt(), 1);

        // A refresh renders again under a new address; another template shows its own page.
        const QUrl before = window.preview()->url();
        // Sets the two renders apart in time before their addresses are compared. The address must
        // have changed as soon as the trigger returns, so it is read without a retry.
        QTest::qWait(5);
        window.toolbarItem(u"TemplateBrowserToolbarReloadItem"_s)->trigger();
        QVERIFY(window.preview()->url() != before);
        select(window, u"Tindrel"_s);
        // The preview mode belongs to the window, not to the template: Index was chosen while
        // Plain was selected and still holds for Tindrel. The path keeps the folder's name; only
        // the page's contents use the edition's name.
        QVERIFY(waitForPreview(window, u"/Tindrel/preview/index.html"_s));
        // The edition's own template is called by the edition's name in its preview too.
        const QString page = runScript(window.preview()->webView()->page(), u"document.documentElement.outerHTML"_s);
        QVERIFY2(page.contains(u"Template Preview "_s + Model::IPFSGateways::editionName()), qPrintable(page.left(400)));
        QCOMPARE(runScript(window.preview()->webView()->page(), u"document.title"_s), Model::IPFSGateways::editionName());
    }

    // An edit of the template on disk shows in the preview without the user doing anything.
    void editedTemplateShowsInThePreview()
    {
        BrowserFixture fixture;
        fixture.store.setSelectedTemplateID(u"Plain"_s);
        TBWindow window(fixture.store);
        window.show();
        QVERIFY(waitForPreview(window, u"/Plain/preview/blog.html"_s));
        QFile footer(fixture.folder(u"Plain/templates/footer.html"_s));
        QVERIFY(footer.open(QIODevice::Append));
        footer.write("<p id=\"edited\">edited</p>\n");
        // Closing flushes the added line to disk. Until then the watch may have nothing to notice.
        footer.close();
        QWebEnginePage *page = window.preview()->webView()->page();
        // The script runs anew on each retry, so it sees whichever page is loaded at that moment.
        // The double negation turns the found element into true or false, and String() makes it
        // comparable as text.
        QTRY_COMPARE_WITH_TIMEOUT(runScript(page, u"String(!!document.getElementById('edited'))"_s), u"true"_s, 15000);
    }

    // A template whose page no longer parses shows the place and the reason in the preview's
    // place, is announced as failing (never as reloaded), and shows its preview again once mended.
    void brokenTemplateShowsItsError()
    {
        BrowserFixture fixture;
        QStringList notices;
        fixture.store.setNotify([&notices](const QString &title, const QString &body) { notices.append(title + u" | "_s + body); });
        fixture.store.setSelectedTemplateID(u"Plain"_s);
        TBWindow window(fixture.store);
        window.show();
        QVERIFY(waitForPreview(window, u"/Plain/preview/blog.html"_s));
        QVERIFY(!window.preview()->shownProblem());

        const QString article = fixture.folder(u"Plain/templates/article.html"_s);
        QFile original(article);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray good = original.readAll();
        original.close();
        breakPage(article);
        // Has to be registered before the reload that prints the warning, and the test fails if
        // the warning never comes. The pattern is tied to the start only, since the parser's own
        // reason follows.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Template Plain does not load: article.html, line 1"_s));
        // Reloading directly, instead of waiting for the folder's watch, lets the checks below
        // read the result at once.
        fixture.store.reloadTemplate(u"Plain"_s);
        const std::optional<QString> shown = window.preview()->shownProblem();
        QVERIFY(shown);
        QVERIFY2(shown->startsWith(u"article.html, line 1: "_s), qPrintable(*shown));
        QVERIFY(shown->contains(fixture.folder(u"Plain/templates"_s)));
        // The preview's text has several lines: the first is the store's own problem text, and the
        // templates folder is named as well. section() with 0 and 0 takes just that first line.
        QCOMPARE(fixture.store.templateProblem(u"Plain"_s), shown->section(u"\n"_s, 0, 0));
        // (The folder's watch may announce the same change once more.)
        QVERIFY(!notices.isEmpty());
        for (const QString &notice : std::as_const(notices))
            QVERIFY2(notice.startsWith(u"Template Plain failed to load | article.html, line 1: "_s), qPrintable(notice));
        // A refresh keeps the reason in place of the last good preview.
        window.toolbarItem(u"TemplateBrowserToolbarReloadItem"_s)->trigger();
        QVERIFY(window.preview()->shownProblem());

        QFile mended(article);
        QVERIFY(mended.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mended.write(good);
        mended.close();
        fixture.store.reloadTemplate(u"Plain"_s);
        QVERIFY(!fixture.store.templateProblem(u"Plain"_s));
        QVERIFY(!window.preview()->shownProblem());
        QVERIFY(waitForPreview(window, u"/Plain/preview/blog.html"_s));
        // The notice for a successful reload has an empty body, so nothing follows the divider
        // that the recording lambda inserts.
        QCOMPARE(notices.constLast(), u"Template Plain reloaded | "_s);
    }

    // A template folder copied into the library while the browser is open is listed once its
    // files are there, first as a folder that does not load; the selection and the running
    // monitors stay as they were, and the new template is watched too.
    void addedTemplateFolderIsListed()
    {
        BrowserFixture fixture;
        fixture.store.setSelectedTemplateID(u"Plain"_s);
        TBWindow window(fixture.store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto names = [&window] {
            QStringList rows;
            for (int row = 0; row < window.sidebar()->count(); ++row)
                rows.append(window.sidebar()->item(row)->data(Qt::UserRole + 1).toString());
            return rows;
        };
        QVERIFY(!names().contains(u"Copied"_s));
        const int rowsBefore = window.sidebar()->count();
        const std::size_t monitorsBefore = fixture.store.monitors().size();
        // Kept only to compare identity: the same object must still be at the front later, which
        // shows that adding a template did not restart the monitors already running.
        const Render::TemplateMonitor *firstMonitor = fixture.store.monitors().front().get();

        // The folder comes first, its files a moment later, as a file manager copies.
        const QString copied = fixture.folder(u"Copied"_s);
        QVERIFY(QDir().mkpath(copied));
        QTRY_COMPARE(window.sidebar()->count(), rowsBefore + 1); // listed as not loading
        QString plain;
        for (const auto &entry : SiteTemplates::VorletSiteTemplates::builtInTemplates()) {
            if (entry.name == u"Plain"_s)
                plain = *entry.base;
        }
        // The empty folder has served its purpose, being listed as not loading, and is removed so
        // that the copy starts from a path that does not exist.
        QVERIFY(QDir(copied).removeRecursively());
        QVERIFY(FolderTree::copy(plain, copied));
        {
            // The copy still calls itself Plain until its description is replaced. The enclosing
            // block closes the file, and so flushes it, before the wait below begins.
            QFile file(copied + u"/template.json"_s);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(R"({"name": "Copied", "description": "A copy.", "author": "Me", "version": "1.0"})");
        }
        QTRY_VERIFY(names().contains(u"Copied"_s));
        // Still one row more than at the start: the loaded template took the place of the entry
        // that did not load instead of joining it.
        QCOMPARE(window.sidebar()->count(), rowsBefore + 1);
        QVERIFY(fixture.store.brokenTemplates().isEmpty());
        QCOMPARE(fixture.store.selectedTemplateID(), std::optional<QString>(u"Plain"_s));
        QCOMPARE(window.sidebar()->selectedItems().value(0)->data(Qt::UserRole + 1).toString(), u"Plain"_s);
        QCOMPARE(fixture.store.monitors().size(), monitorsBefore + 1);
        QCOMPARE(fixture.store.monitors().front().get(), firstMonitor);
        QVERIFY(fixture.store.monitors().back()->isMonitoring());

        // The browser's Refresh finds a folder too, whatever the watch saw.
        const QString another = fixture.folder(u"Another"_s);
        QVERIFY(FolderTree::copy(plain, another));
        {
            QFile file(another + u"/template.json"_s);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(R"({"name": "Another", "description": "A copy.", "author": "Me", "version": "1.0"})");
        }
        window.toolbarItem(u"TemplateBrowserToolbarReloadItem"_s)->trigger();
        // Checked without a retry: the row must be there when the action returns, so the Refresh
        // itself has to find the folder and not the watch some time later.
        QVERIFY(names().contains(u"Another"_s));
        QCOMPARE(fixture.store.selectedTemplateID(), std::optional<QString>(u"Plain"_s));
    }

    // Clicked web links go to the desktop's browser; a file: link goes nowhere.
    void linksInThePreview()
    {
        BrowserFixture fixture;
        fixture.store.setSelectedTemplateID(u"Plain"_s);
        TBWindow window(fixture.store);
        window.show();
        QVERIFY(waitForPreview(window, u"/Plain/preview/blog.html"_s));
        QWebEnginePage *page = window.preview()->webView()->page();
        const QUrl shown = page->url();
        // Clicks a temporary link from within the page, so the request takes the route of a real
        // link. The address is placed inside a single-quoted script string and therefore must not
        // contain a quote. The closing 'ok' gives the script a plain result.
        const auto click = [&](const QString &href) {
            runScript(page, uR"(var a = document.createElement('a'); a.href = '%1'; a.id = 'probe';
                                document.body.appendChild(a); a.click(); a.remove(); 'ok')"_s.arg(href));
            // The pause matters for the links that must do nothing: a wrongly opened address or a
            // navigation gets time to show before the checks that it did not happen.
            QTest::qWait(300);
        };
        click(u"https://example.org/about"_s);
        QTRY_COMPARE(fixture.opener.urls, QList<QUrl>{QUrl(u"https://example.org/about"_s)});
        click(u"file:///etc/passwd"_s);
        click(u"ftp://example.org/x"_s);
        QCOMPARE(fixture.opener.urls.size(), 1);
        QCOMPARE(page->url(), shown);
        // The local scheme serves nothing outside the preview folder.
        QCOMPARE(runScript(page, uR"(var x = new XMLHttpRequest(); x.open('GET', '../../../../etc/passwd', false);
                                     try { x.send(); String(x.status); } catch (e) { 'refused'; })"_s),
                 u"refused"_s);
    }

    // The inspector, shut from its toolbar item or by dragging its divider, is kept shut in the
    // settings; the toolbar is then made anew without the inspector's separator (and with it
    // again once the pane opens), keeping the window's titles.
    void inspectorToggleRebuildsTheToolbar_data()
    {
        QTest::addColumn<bool>("dragged");
        QTest::newRow("toolbar-item") << false;
        QTest::newRow("dragged-divider") << true;
    }
    void inspectorToggleRebuildsTheToolbar()
    {
        QFETCH(bool, dragged);
        BrowserFixture fixture;
        fixture.store.setSelectedTemplateID(u"Plain"_s);
        const QString separator = u"TemplateBrowserToolbarInspectorSeparatorItem"_s;
        // Reads through a fresh QSettings each time. A key never written gives an invalid value,
        // which equals neither true nor false, so the comparisons also prove that something was
        // stored.
        const auto stored = [] {
            return QSettings().value(QString::fromLatin1(TemplateBrowserModel::inspectorCollapsedKey));
        };
        {
            TBWindow window(fixture.store);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            const QString title = window.windowTitle();
            QVERIFY(title.startsWith(u"Plain \u2014 "_s));
            QVERIFY(window.splitter()->sizes().at(2) > 0);
            QVERIFY(window.toolbar()->findChild<QWidget *>(separator));
            // Becomes null when the toolbar is deleted, which is how the test learns that a new
            // one has replaced it. A plain pointer would dangle.
            const QPointer<Render::TBToolbar> first = window.toolbar();
            const int inspectorWidth = window.splitter()->sizes().at(2);
            if (dragged) {
                // Dragging the divider to the right end of the splitter leaves the inspector no
                // room, which shuts it.
                dragHandle(window.splitter(), 2, window.splitter()->width());
            } else {
                // The toolbar item slides the pane shut.
                window.toolbarItem(u"PublishedFoldersDashboardToolbarInspectorItem"_s)->trigger();
                // A quarter of the slide's duration catches the pane on its way. The width must
                // lie strictly between zero and the full width, so a pane that jumped shut at once
                // would fail.
                QTest::qWait(Views::ThreePaneSplitter::slideMs / 4);
                const int sliding = window.splitter()->sizes().at(2);
                QVERIFY2(sliding > 0 && sliding < inspectorWidth, qPrintable(QString::number(sliding)));
            }
            QTRY_COMPARE(window.splitter()->sizes().at(2), 0);
            QCOMPARE(stored(), QVariant(true));
            QTRY_VERIFY(!first);
            QVERIFY(!window.toolbar()->findChild<QWidget *>(separator));
            QVERIFY(window.toolbar()->findChild<QWidget *>(u"TemplateBrowserToolbarSidebarSeparatorItem"_s));
            QCOMPARE(window.windowTitle(), title);
            QCOMPARE(window.toolbar()->subtitleLabel()->text(), window.model().subtitle());
            QVERIFY(window.toolbarItem(u"TemplateBrowserToolbarReloadItem"_s)->isEnabled());
            window.close();
        }
        // The first window was destroyed with the block above, so this one can know of the shut
        // inspector only from the settings. Its width is checked without a retry: the pane must
        // start shut, not slide there.
        TBWindow again(fixture.store);
        again.show();
        QCOMPARE(again.splitter()->sizes().at(2), 0);
        QVERIFY(!again.toolbar()->findChild<QWidget *>(separator));
        again.toolbarItem(u"PublishedFoldersDashboardToolbarInspectorItem"_s)->trigger();
        // The setting changes as soon as the action is triggered, while the pane is still sliding
        // open, so only the width and the separator need a retry.
        QCOMPARE(stored(), QVariant(false));
        QTRY_VERIFY(again.splitter()->sizes().at(2) >= 200);
        QTRY_VERIFY(again.toolbar()->findChild<QWidget *>(separator));

        // Toggled from the keyboard, the new toolbar keeps the focus on the toggle.
        const auto toggleButton = [&again]() -> QToolButton * {
            for (QToolButton *button : again.toolbar()->findChildren<QToolButton *>()) {
                if (button->defaultAction()
                    && button->defaultAction()->objectName() == u"PublishedFoldersDashboardToolbarInspectorItem"_s)
                    return button;
            }
            return nullptr;
        };
        const QPointer<Render::TBToolbar> before = again.toolbar();
        again.activateWindow();
        toggleButton()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(toggleButton()->hasFocus());
        QTest::keyClick(toggleButton(), Qt::Key_Space);
        QTRY_VERIFY(!before);
        // The first half guards against a false pass: with no widget in focus and no button found,
        // the two sides would both be null and compare equal.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget() == toggleButton());
    }

    // The toolbar's separators stand on the dividers of the panes, wherever these are moved.
    void separatorsFollowTheDividers()
    {
        BrowserFixture fixture;
        TBWindow window(fixture.store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The separators and the handles have different parents, so their positions are comparable
        // only after both are mapped into the window.
        const auto x = [&window](const QWidget *widget) { return widget->mapTo(&window, QPoint(0, 0)).x(); };
        const auto onDivider = [&](const QString &name, int index) {
            // The separator is looked up each time, since the toolbar may have been made anew. A
            // missing or hidden one counts as not on the divider, and the position must match to
            // the pixel.
            const QWidget *line = window.toolbar()->findChild<QWidget *>(name);
            return line && line->isVisible() && x(line) == x(window.splitter()->handle(index));
        };
        const auto tracked = [&] {
            return onDivider(u"TemplateBrowserToolbarSidebarSeparatorItem"_s, 1)
                && onDivider(u"TemplateBrowserToolbarInspectorSeparatorItem"_s, 2);
        };
        QTRY_VERIFY(tracked());
        // The inspector out of the way, so the list has room to grow.
        window.toolbarItem(u"PublishedFoldersDashboardToolbarInspectorItem"_s)->trigger();
        QTRY_VERIFY(!window.toolbar()->findChild<QWidget *>(u"TemplateBrowserToolbarInspectorSeparatorItem"_s));
        dragHandle(window.splitter(), 1, 260);
        QCOMPARE(window.splitter()->sizes().at(0), 260);
        QTRY_VERIFY(onDivider(u"TemplateBrowserToolbarSidebarSeparatorItem"_s, 1));
        window.toolbarItem(u"TemplateBrowserToolbarSidebarItem"_s)->trigger();
        // With the sidebar shut, the separator is only required to be near the window's left edge,
        // not on the divider.
        QTRY_VERIFY(x(window.toolbar()->findChild<QWidget *>(u"TemplateBrowserToolbarSidebarSeparatorItem"_s)) < 60);
        window.toolbarItem(u"TemplateBrowserToolbarSidebarItem"_s)->trigger();
        window.toolbarItem(u"PublishedFoldersDashboardToolbarInspectorItem"_s)->trigger();
        QTRY_VERIFY(window.splitter()->sizes().at(2) >= 200); // slid open
        QTRY_VERIFY(tracked());
        window.resize(window.width(), 560);
        QTRY_VERIFY(tracked());
        // The preview mode sits in the window's middle.
        int left = INT_MAX;
        int right = 0;
        for (const QToolButton *button : window.toolbar()->findChildren<QToolButton *>()) {
            if (button->defaultAction() && button->defaultAction()->objectName().startsWith(u"TemplateBrowserToolbarPreviewItem"_s)) {
                left = qMin(left, x(button));
                right = qMax(right, x(button) + button->width());
            }
        }
        QVERIFY(qAbs((left + right) / 2 - window.width() / 2) <= 2);
    }

    // The window is made for a desktop window's size: asked into full screen, it stays as it was.
    void fullScreenIsRefused()
    {
        BrowserFixture fixture;
        TBWindow window(fixture.store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize size = window.size();
        window.showFullScreen();
        QTRY_VERIFY(!window.isFullScreen());
        QTRY_COMPARE(window.size(), size);
    }

    // Frame, pane widths and a hidden sidebar come back in the next window, even when the first
    // one was never closed (the application was ended); the sidebar is kept where its slide
    // took it.
    void layoutIsKeptBetweenOpenings()
    {
        BrowserFixture fixture;
        TBWindow window(fixture.store);
        QCOMPARE(window.size(), QSize(800, 400));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.move(30, 40);
        window.resize(window.width(), 560);
        // Narrows or widens the inspector to about 260, so the widths compared later differ from
        // those a new window starts with.
        dragHandle(window.splitter(), 2, window.width() - 260);
        const int sidebarWidth = window.splitter()->sizes().at(0);
        // The toolbar item slides the sidebar shut, as the inspector's does.
        window.toolbarItem(u"TemplateBrowserToolbarSidebarItem"_s)->trigger();
        QTest::qWait(Views::ThreePaneSplitter::slideMs / 4);
        const int sliding = window.splitter()->sizes().at(0);
        QVERIFY2(sliding > 0 && sliding < sidebarWidth, qPrintable(QString::number(sliding)));
        QTRY_COMPARE(window.splitter()->sizes().at(0), 0);
        const QList<int> panes = window.splitter()->sizes();
        // Checked before close() is called, which proves that the layout is stored while the
        // window is still open. The further pause gives later saves time to finish, so the stored
        // widths include the end of the slide.
        QTRY_VERIFY(!QSettings().value(QString::fromLatin1(TemplateBrowserModel::splitterStateKey)).isNull());
        QTest::qWait(400);
        window.close(); // opened again: the one window of the program

        TBWindow next(fixture.store);
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        // The first window is closed but not destroyed, so its geometry can still be read and
        // compared.
        QCOMPARE(next.geometry(), window.geometry());
        QCOMPARE(next.splitter()->sizes(), panes);
        // The sidebar comes back at the width it had.
        next.toolbarItem(u"TemplateBrowserToolbarSidebarItem"_s)->trigger();
        // Only the inspector's divider was dragged in this test, so 200 is the sidebar's untouched
        // width. The stored pane widths hold a zero for it, so the width must have been kept apart
        // from them.
        QTRY_COMPARE(next.splitter()->sizes().at(0), 200);
    }

    // With VORLET_SCREENSHOT_DIR set (tests/templates/screenshots.sh), photographs the window
    // with each built-in template.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("VORLET_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("no screenshot folder given");
        const QString scheme = Views::AppPalette::isDark() ? u"dark"_s : u"light"_s;
        for (const QString &name : {u"Plain"_s, u"Tindrel"_s}) {
            for (int index : {0, 1}) {
                BrowserFixture fixture;
                // Written before the window is made, since the window takes its preview mode from
                // the settings when it starts. Index 0 is the blog page and 1 the index page.
                QSettings().setValue(QString::fromLatin1(TemplateBrowserModel::previewIndexKey), index);
                fixture.store.setSelectedTemplateID(name);
                TBWindow window(fixture.store);
                window.resize(1280, 800);
                window.show();
                QVERIFY(waitForPreview(window, index ? u"/index.html"_s : u"/blog.html"_s));
                QTest::qWait(1500);
                // The first picture of Plain in a light palette is called
                // template-browser-plain-blog-light.png, so pictures of both palettes can share
                // one folder.
                const QString file = u"%1/template-browser-%2-%3-%4.png"_s.arg(folder, name.toLower(),
                                                                               index ? u"index"_s : u"blog"_s, scheme);
                QVERIFY(window.grab().save(file));
            }
        }
        // A template whose page does not parse: the reason in the preview's place.
        {
            BrowserFixture fixture;
            // The loop above ended with index 1, and settings last for the whole test, so the mode
            // is set back to the blog page.
            QSettings().setValue(QString::fromLatin1(TemplateBrowserModel::previewIndexKey), 0);
            breakPage(fixture.folder(u"Plain/templates/article.html"_s));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Template Plain does not load"_s));
            fixture.store.reloadTemplate(u"Plain"_s);
            fixture.store.setSelectedTemplateID(u"Plain"_s);
            TBWindow window(fixture.store);
            window.resize(1280, 800);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // There is no finished page to wait for here, as the reason stands in place of the
            // preview, so waitForPreview() is not used.
            QVERIFY(window.preview()->shownProblem());
            QTest::qWait(500);
            QVERIFY(window.grab().save(u"%1/template-browser-broken-template-%2.png"_s.arg(folder, scheme)));
        }
        // The inspector hidden, in the smallest window: the toolbar made without its separator.
        BrowserFixture fixture;
        // Stored before the window exists, so the toolbar is made without the separator from the
        // start instead of being rebuilt after a toggle.
        QSettings().setValue(QString::fromLatin1(TemplateBrowserModel::inspectorCollapsedKey), true);
        QSettings().setValue(QString::fromLatin1(TemplateBrowserModel::previewIndexKey), 0);
        fixture.store.setSelectedTemplateID(u"Tindrel"_s);
        TBWindow window(fixture.store);
        window.show();
        QVERIFY(waitForPreview(window, u"/blog.html"_s));
        QTest::qWait(1500);
        QVERIFY(window.grab().save(u"%1/template-browser-inspector-hidden-%2.png"_s.arg(folder, scheme)));
    }
};

// Creates a full QApplication, which the widgets and the web view need. The generated moc file has
// to be included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestTemplateBrowser)
#include "tst_templatebrowser.moc"
