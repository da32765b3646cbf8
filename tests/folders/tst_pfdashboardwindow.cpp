// The Published Folders dashboard driven as a user would, over the real bundled node: add,
// publish, the preview through the local gateway, links, the inspector, the key backup, removal.

#include "nodesession.h"
#include "../ipfs/heldports.h"

#include <folders/dashboard/pfdashboardinspectorview.h>
#include <folders/dashboardnotifications.h>
#include <folders/dashboard/pfdashboardsidebarview.h>
#include <folders/dashboard/pfdashboardtoolbar.h>
#include <folders/dashboard/pfdashboardview.h>
#include <folders/dashboard/pfdashboardwindow.h>
#include <folders/vorletpublishedservicestore.h>
#include <model/ipfsgateway.h>
#include <model/notificationcenter.h>
#include <views/widgets/apppalette.h>
#include <views/modalanswers.h>
#include <views/runscript.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/warningalert.h>
#include <views/safewebview.h>
#include <views/widgets/loadingindicatorview.h>
#include <views/widgets/threepanesplitter.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <chrono>
#include <utility>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Folders;

static void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

static QString labelText(QWidget *parent, const QString &objectName)
{
    const QLabel *label = parent->findChild<QLabel *>(objectName);
    if (!label)
        return {};
    const QVariant plain = label->property("plainText");
    return plain.isValid() ? plain.toString() : label->text();
}

static QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QString() : action->text());
    return texts;
}

static void trigger(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (action->text() == text) {
            action->trigger();
            return;
        }
    }
    QFAIL(qPrintable(u"no menu entry "_s + text));
}

class TestDashboardWindow final : public QObject
{
    Q_OBJECT

private:
    NodeSession m_node;

    // A store over a library of its own whose dialogs answer from the test, or, left to the
    // window, are the desktop's own.
    struct Fixture
    {
        enum class Dialogs { Answered, Desktop };

        explicit Fixture(NodeSession &node, Dialogs dialogs = Dialogs::Answered)
            : store(*node.daemon, *node.state, library.path())
        {
            writeFile(site.path() + u"/index.html"_s,
                      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Field Notes</title>"
                      "<style>body{font:16px sans-serif;margin:40px;color:#333}</style></head><body>"
                      "<h1>Field Notes</h1><p>Published from a folder.</p>"
                      "<p><a id=\"out\" href=\"https://example.org/about\">About</a></p></body></html>");
            writeFile(site.path() + u"/notes/walk.txt"_s, "a walk\n");
            VorletPublishedServiceStore::Hooks &hooks = store.hooks();
            if (dialogs == Dialogs::Answered) {
                hooks.alert = [this](const QString &title, const QString &text) { alerts.append(title + u" | "_s + text); };
                hooks.chooseFolder = [this](const QString &message) {
                    prompts.append(message);
                    return chosen;
                };
                hooks.openUrl = [this](const QUrl &url) { opened.append(url); };
            }
            hooks.notify = [this](QString, QString title, QString subtitle) -> QCoro::Task<bool> {
                notices.append(title + u" | "_s + subtitle);
                co_return true;
            };
            Views::DesktopOpener::setOpener([this](const QUrl &url) { opened.append(url); });
        }
        ~Fixture() { Views::DesktopOpener::setOpener({}); }

        QTemporaryDir library;
        QTemporaryDir site;
        VorletPublishedServiceStore store;
        QString chosen;
        QStringList prompts, alerts, notices;
        QList<QUrl> opened;
    };

    // Adds the site folder through the toolbar and publishes it with the pane's button.
    bool addAndPublish(Fixture &fixture, PFDashboardWindow &window, const QString &path)
    {
        fixture.chosen = path;
        window.toolbarItem(u"PublishedFoldersDashboardToolbarAddItem"_s)->trigger();
        if (!QTest::qWaitFor([&] { return fixture.store.selectedFolder().has_value(); }, 5000))
            return false;
        window.preview()->publishButton()->click();
        return QTest::qWaitFor([&] { return fixture.store.selectedFolder()->isPublished(); }, 30000)
            && QTest::qWaitFor(
                [&] {
                    const QUrl url = window.preview()->webView()->url();
                    return url.host() == u"127.0.0.1"_s && !window.preview()->webView()->page()->isLoading()
                        && runScript(window.preview()->webView()->page(), u"document.title"_s) == u"Field Notes"_s;
                },
                30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_node.start());
        Views::AppPalette::apply(*qApp);
    }
    void cleanupTestCase() { m_node.finish(); }

    void addPublishAndPreview()
    {
        Fixture fixture(m_node);
        PFDashboardWindow window(fixture.store);
        window.show();
        QCOMPARE(window.windowTitle(), u"Published Folders Dashboard"_s);
        QCOMPARE(window.preview()->state(), PFDashboardView::State::NoSelection);

        fixture.chosen = fixture.site.path();
        window.toolbarItem(u"PublishedFoldersDashboardToolbarAddItem"_s)->trigger();
        QCOMPARE(fixture.prompts, QStringList{u"Choose Folder to Publish"_s});
        QTRY_VERIFY(fixture.store.selectedFolder().has_value());
        const QString name = QFileInfo(fixture.site.path()).fileName();
        QTRY_COMPARE(window.windowTitle(), name + u" \u2014 Never Published"_s);
        QCOMPARE(window.preview()->state(), PFDashboardView::State::NeverPublished);
        QVERIFY(window.preview()->publishButton()->isVisible());
        QCOMPARE(labelText(window.inspector(), u"lastPublished"_s), u"Never"_s);
        QVERIFY(!window.inspector()->findChild<QToolButton *>(u"copyIPNS"_s)->isEnabled());
        QCOMPARE(menuTexts(window.moreActionsMenu()),
                 (QStringList{u"Show in Folder"_s, u"Publish Folder"_s, QString(), u"Remove Folder"_s}));

        // The same folder again is refused; another one goes to the top of the list.
        window.toolbarItem(u"PublishedFoldersDashboardToolbarAddItem"_s)->trigger();
        QCOMPARE(fixture.alerts, QStringList{u"Failed to Add Folder | Selected folder has already been added."_s});
        QTemporaryDir other;
        fixture.chosen = other.path();
        QTest::qWait(5);
        window.toolbarItem(u"PublishedFoldersDashboardToolbarAddItem"_s)->trigger();
        QTRY_COMPARE(window.sidebar()->count(), 2);
        QTRY_COMPARE(fixture.store.selectedFolder()->url.toLocalFile(), other.path());
        QCOMPARE(fixture.store.publishedFolders().first().url.toLocalFile(), other.path());

        // Publishing the first: "Publishing...", then the preview through the local gateway.
        window.sidebar()->setCurrentRow(1);
        QTRY_COMPARE(fixture.store.selectedFolder()->url.toLocalFile(), fixture.site.path());
        window.preview()->publishButton()->click();
        QTRY_COMPARE(window.preview()->state(), PFDashboardView::State::Publishing);
        QWidget *publishingRow = window.sidebar()->itemWidget(window.sidebar()->item(1));
        auto *hourglass = qobject_cast<Views::LoadingIndicatorView *>(publishingRow->findChild<QLabel *>(u"busy"_s));
        QVERIFY(hourglass && hourglass->isVisible()); // the animated mark of a folder being published
        QCOMPARE(labelText(window.preview(), u"detail"_s), u"Publishing..."_s);
        QTRY_COMPARE_WITH_TIMEOUT(window.preview()->state(), PFDashboardView::State::Preview, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(window.subtitle().startsWith(u"Last Published: "_s), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.notices,
                                  QStringList{u"Folder Published | "_s + QUrl::fromLocalFile(fixture.site.path()).toString()},
                                  5000);
        const VorletPublishedFolder published = *fixture.store.selectedFolder();
        Views::SafeWebView *web = window.preview()->webView();
        QTRY_VERIFY_WITH_TIMEOUT(web->url().toString().startsWith(fixture.store.localGatewayURL(published)->toString())
                                     && !web->page()->isLoading(),
                                 30000);
        QTRY_COMPARE_WITH_TIMEOUT(runScript(web->page(), u"document.title"_s), u"Field Notes"_s, 10000);
        QVERIFY(!window.inspector()->findChild<QWidget *>(u"changes"_s));

        // Edited after its publish, with nothing watching it: the inspector and the subtitle say so.
        QTest::qWait(20);
        writeFile(fixture.site.path() + u"/notes.txt"_s, "written after the publish");
        fixture.store.refreshChangedFolders();
        QTRY_COMPARE(labelText(window.inspector(), u"changes"_s), u"Changed since the last publish"_s);
        QTRY_VERIFY(window.subtitle().endsWith(u" · Changed since"_s));

        // An outside link goes to the browser; a file: link and a link to another local port stay shut.
        fixture.opened.clear();
        runScript(web->page(), u"document.getElementById('out').click(); 'ok'"_s);
        QTRY_COMPARE(fixture.opened, QList<QUrl>{QUrl(u"https://example.org/about"_s)});
        const QUrl shown = web->url();
        for (const QString &href : {u"file:///etc/passwd"_s, u"http://127.0.0.1:1/api/v0/id"_s}) {
            runScript(web->page(), uR"(var a = document.createElement('a'); a.href = '%1'; document.body.appendChild(a);
                                       a.click(); 'ok')"_s.arg(href));
        }
        QTest::qWait(500);
        QCOMPARE(web->url(), shown);
        QCOMPARE(fixture.opened.size(), 2); // the loopback link went to the desktop, file: nowhere
        QCOMPARE(fixture.opened.last(), QUrl(u"http://127.0.0.1:1/api/v0/id"_s));

        // The inspector shows and copies the CID and the IPNS name.
        const QString cid = *fixture.store.lastPublishedCID(published.id);
        QTRY_COMPARE(labelText(window.inspector(), u"cid"_s), cid);
        QCOMPARE(labelText(window.inspector(), u"ipns"_s), *published.publishedLink);
        QToolButton *copyCid = window.inspector()->findChild<QToolButton *>(u"copyCID"_s);
        QVERIFY(!copyCid->isVisible()); // shown while the pointer is over its row
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(copyCid->parentWidget(), &enter);
        QVERIFY(copyCid->isVisible());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(copyCid->parentWidget(), &leave);
        QVERIFY(!copyCid->isVisible());
        copyCid->click();
        QCOMPARE(QApplication::clipboard()->text(), cid);
        window.inspector()->findChild<QToolButton *>(u"copyIPNS"_s)->click();
        QCOMPARE(QApplication::clipboard()->text(), *published.publishedLink);

        // The key backup: "<name>.key", owner-only.
        QCOMPARE(menuTexts(window.moreActionsMenu()),
                 (QStringList{u"Open in Public Gateway"_s, u"Open in Local Gateway"_s, u"Show in Folder"_s,
                              u"Publish Folder"_s, QString(), u"Backup Folder Key"_s, QString(), u"Remove Folder"_s}));
        // The public gateway is the one chosen in Settings, as the sites' links use it.
        QSettings().setValue(QString::fromLatin1(Model::IPFSGateways::preferredGatewayKey), u"dweblink"_s);
        Model::NotificationCenter::instance().post(DashboardNotification::refreshToolbar);
        fixture.opened.clear();
        trigger(window.moreActionsMenu(), u"Open in Public Gateway"_s);
        QCOMPARE(fixture.opened,
                 QList<QUrl>{QUrl(u"https://"_s + *published.publishedLink + u".ipns.dweb.link/"_s)});
        QSettings().remove(QString::fromLatin1(Model::IPFSGateways::preferredGatewayKey));
        QTemporaryDir keys;
        fixture.chosen = keys.path();
        trigger(window.moreActionsMenu(), u"Backup Folder Key"_s);
        const QString keyFile = keys.path() + u'/' + name + u".key"_s;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(keyFile), 10000);
        QVERIFY(!(QFile::permissions(keyFile) & (QFileDevice::ReadGroup | QFileDevice::ReadOther)));

        // Removing asks first, then the folder leaves the list and its key goes.
        QStringList questions;
        window.sidebar()->confirm = [&questions](const QString &title, const QString &) {
            questions.append(title);
            return true;
        };
        trigger(window.moreActionsMenu(), u"Remove Folder"_s);
        QCOMPARE(questions, QStringList{u"Remove Folder"_s});
        QTRY_COMPARE(window.sidebar()->count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!m_node.keys().contains(published.keyName()), 20000);
    }

    // Left to the window, the store's dialogs are the desktop's own: the folder panel adds the
    // folder typed into it and nothing once cancelled, a refused folder is said in an alert,
    // "Show in Folder" goes to the desktop, and the offer to start the switched-off node
    // publishes only when taken.
    void desktopDialogs()
    {
        Fixture fixture(m_node, Fixture::Dialogs::Desktop);
        PFDashboardWindow window(fixture.store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString folder = fixture.site.path();
        const QString app = Views::alertWindowTitle() + u" | "_s;
        const QString panel = u"Choose Folder to Publish | Choose | folders"_s;
        QAction *add = window.toolbarItem(u"PublishedFoldersDashboardToolbarAddItem"_s);
        ModalAnswers answers;

        answers.expect(ModalAnswers::choose(folder));
        add->trigger();
        QCOMPARE(answers.seen, QStringList{panel});
        QTRY_VERIFY(fixture.store.selectedFolder() && fixture.store.selectedFolder()->url.toLocalFile() == folder);
        answers.expect(ModalAnswers::choose(folder));
        answers.expect(ModalAnswers::click(u"OK"_s));
        add->trigger();
        answers.expect(ModalAnswers::cancel());
        add->trigger();
        QCOMPARE(answers.seen,
                 (QStringList{panel, panel, app + u"Failed to Add Folder | Selected folder has already been added. | OK"_s,
                              panel}));
        QVERIFY(answers.allAnswered());
        QTest::qWait(100);
        QCOMPARE(fixture.store.publishedFolders().size(), 1);

        fixture.opened.clear();
        trigger(window.moreActionsMenu(), u"Show in Folder"_s);
        QCOMPARE(fixture.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});

        QSettings().setValue(QLatin1String(Ipfs::IPFSState::lastUserLaunchStateKey), false);
        QVERIFY(m_node.stop());
        const auto relaunch = qScopeGuard([this] {
            if (!m_node.state->online())
                QVERIFY(m_node.launch());
        });
        const QString offer = app + u"Failed to Publish Folder | The IPFS node is switched off. Start it to publish "
                                    u"the folder. | Start IPFS Node and Publish/Cancel"_s;
        answers.expect(ModalAnswers::click(u"Cancel"_s));
        trigger(window.moreActionsMenu(), u"Publish Folder"_s);
        QTRY_COMPARE(answers.seen.size(), 5);
        QCOMPARE(answers.seen.last(), offer);
        QTest::qWait(300);
        QVERIFY(!m_node.state->online());
        QVERIFY(!fixture.store.selectedFolder()->isPublished());

        answers.expect(ModalAnswers::click(u"Start IPFS Node and Publish"_s));
        trigger(window.moreActionsMenu(), u"Publish Folder"_s);
        QTRY_COMPARE(answers.seen.size(), 6);
        QCOMPARE(answers.seen.last(), offer);
        QTRY_VERIFY_WITH_TIMEOUT(m_node.state->online(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.store.selectedFolder()->isPublished(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.notices.size(), 1, 5000);
        QCOMPARE(answers.seen.size(), 6); // and no alert after it
    }

    void inspectorCollapseIsKept()
    {
        Fixture fixture(m_node);
        {
            PFDashboardWindow window(fixture.store);
            window.show();
            window.toolbarItem(u"PublishedFoldersDashboardToolbarInspectorItem"_s)->trigger();
            QTRY_COMPARE(window.splitter()->sizes().at(2), 0);
            window.close();
        }
        PFDashboardWindow again(fixture.store);
        again.show();
        QCOMPARE(again.splitter()->sizes().at(2), 0);
        again.toolbarItem(u"PublishedFoldersDashboardToolbarInspectorItem"_s)->trigger();
        QTRY_VERIFY(again.splitter()->sizes().at(2) >= 200);

        // A drag of the divider that closes the inspector is kept too, and the toolbar is told
        // once, after the pane settled; a drag that changes nothing tells nobody.
        const auto statusPosts = [](const QSignalSpy &spy) {
            return std::count_if(spy.cbegin(), spy.cend(), [](const QList<QVariant> &posted) {
                return posted.at(0).toString() == DashboardNotification::inspectorIsCollapsedStatusChanged;
            });
        };
        QTest::qWait(PFDashboardWindow::inspectorExpandedDelayMs + 50); // the toggle's own notice is out
        QSignalSpy posted(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);
        QList<int> sizes = again.splitter()->sizes();
        sizes[1] += sizes[2];
        sizes[2] = 0;
        again.splitter()->setSizes(sizes);
        Q_EMIT again.splitter()->splitterMoved(sizes[0] + sizes[1], 2);
        QVERIFY(QSettings().value(u"PublishedFoldersDashboardInspectorIsCollapsed"_s).toBool());
        QCOMPARE(statusPosts(posted), 0);
        QTRY_COMPARE(statusPosts(posted), 1);
        Q_EMIT again.splitter()->splitterMoved(sizes[0] + sizes[1], 2);
        QTest::qWait(PFDashboardWindow::inspectorExpandedDelayMs + 50);
        QCOMPARE(statusPosts(posted), 1);
    }

    // Its three panes are made for a desktop window: asked into full screen, it stays as it was.
    void fullScreenIsRefused()
    {
        Fixture fixture(m_node);
        PFDashboardWindow window(fixture.store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize size = window.size();
        window.showFullScreen();
        QTRY_VERIFY(!window.isFullScreen());
        QTRY_COMPARE(window.size(), size);
    }

    // With no folder yet, the pane says how to add one.
    void emptyDashboardSaysHowToAdd()
    {
        Fixture fixture(m_node);
        PFDashboardWindow window(fixture.store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.preview()->state(), PFDashboardView::State::NoSelection);
        const QLabel *message = window.preview()->findChild<QLabel *>(u"message"_s);
        QVERIFY(message && message->isVisibleTo(&window));
        QVERIFY2(message->text().contains(u"Add Folder (+)"_s), qPrintable(message->text()));
        QVERIFY(message->width() <= window.preview()->width());
        if (const QString shots = qEnvironmentVariable("VORLET_SCREENSHOT_DIR"); !shots.isEmpty()) {
            window.resize(1200, 720);
            QTest::qWait(300);
            QVERIFY(window.grab().save(
                u"%1/dashboard-empty-%2.png"_s.arg(shots, Views::AppPalette::isDark() ? u"dark"_s : u"light"_s)));
        }
    }

    // A folder moved away, or replaced by a file of its name, says so on its row, in the pane
    // and in the title while the window is open; put back, it is itself again.
    void goneFolderIsMarkedMissing_data()
    {
        QTest::addColumn<bool>("replacedByFile");
        QTest::newRow("moved-away") << false;
        QTest::newRow("replaced-by-file") << true;
    }
    void goneFolderIsMarkedMissing()
    {
        QFETCH(bool, replacedByFile);
        PFDashboardSidebarView::presenceCheckMs = 100;
        Fixture fixture(m_node);
        PFDashboardWindow window(fixture.store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTemporaryDir place;
        const QString folder = place.filePath(u"Field Notes"_s);
        writeFile(folder + u"/index.html"_s, "<p>notes</p>");
        fixture.chosen = folder;
        window.toolbarItem(u"PublishedFoldersDashboardToolbarAddItem"_s)->trigger();
        QTRY_COMPARE(window.sidebar()->count(), 1);
        QWidget *row = window.sidebar()->itemWidget(window.sidebar()->item(0));
        const QLabel *mark = row->findChild<QLabel *>(u"missing"_s);
        QVERIFY(mark);
        QTRY_COMPARE(window.preview()->state(), PFDashboardView::State::NeverPublished);
        QVERIFY(!mark->isVisibleTo(&window));

        QVERIFY(QDir().rename(folder, folder + u" (moved)"_s));
        if (replacedByFile)
            writeFile(folder, "not a folder");
        QTRY_VERIFY(mark->isVisibleTo(&window));
        QCOMPARE(mark->text(), u"Missing"_s);
        QVERIFY(mark->geometry().right() <= row->width());
        QTRY_COMPARE(window.preview()->state(), PFDashboardView::State::Missing);
        QVERIFY2(window.subtitle().endsWith(u" \u00B7 Missing"_s), qPrintable(window.subtitle()));
        if (replacedByFile && !qEnvironmentVariableIsEmpty("VORLET_SCREENSHOT_DIR")) {
            QTest::qWait(300);
            QVERIFY(window.grab().save(u"%1/dashboard-missing-%2.png"_s.arg(
                qEnvironmentVariable("VORLET_SCREENSHOT_DIR"), Views::AppPalette::isDark() ? u"dark"_s : u"light"_s)));
        }

        if (replacedByFile)
            QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(folder + u" (moved)"_s, folder));
        QTRY_VERIFY(!mark->isVisibleTo(&window));
        QTRY_COMPARE(window.preview()->state(), PFDashboardView::State::NeverPublished);
    }

    // A folder's name takes two lines at most in the list, broken inside a word that has no
    // room, never running past the row's edge.
    void longNamesStayInTheirRow()
    {
        Fixture fixture(m_node);
        PFDashboardWindow window(fixture.store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTemporaryDir place;
        const QString longName = u"field_notes_from_the_long_walk_along_the_coast_in_the_winter"_s;
        for (const QString &name : {longName, u"Notes"_s}) {
            QVERIFY(QDir().mkpath(place.filePath(name)));
            fixture.chosen = place.filePath(name);
            window.toolbarItem(u"PublishedFoldersDashboardToolbarAddItem"_s)->trigger();
            QTRY_VERIFY(fixture.store.selectedFolder() && fixture.store.selectedFolder()->url.toLocalFile() == fixture.chosen);
            QTest::qWait(5); // each added folder gets a time of its own
        }
        QTRY_COMPARE(window.sidebar()->count(), 2);
        for (int row = 0; row < 2; ++row) {
            const QLabel *label = window.sidebar()->itemWidget(window.sidebar()->item(row))->findChild<QLabel *>(u"name"_s);
            QVERIFY(label);
            const QStringList lines = label->text().split(u'\n');
            const bool isLong = label->property("plainText").toString() == longName;
            QCOMPARE(lines.size(), isLong ? 2 : 1);
            for (const QString &line : lines)
                QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->width(), qPrintable(line));
            QVERIFY(label->height() >= label->fontMetrics().lineSpacing() * lines.size());
            QVERIFY(longName.startsWith(lines.first()) || !isLong);
        }
    }

    // A folder of the published copy is checked for an index page of its own as soon as it is
    // shown: without one the gateway's listing is shown and the pane is told to take its header
    // away; a folder with one, or a file, is left alone.
    void directoryListingIsChecked()
    {
        // The machine running the suite can be slower than a user's gateway: the check's own
        // time limit is not what is tested here.
        const int userTimeout = std::exchange(PFDashboardView::indexProbeTimeoutMs, 5000);
        const auto restore = qScopeGuard([userTimeout] { PFDashboardView::indexProbeTimeoutMs = userTimeout; });
        Fixture fixture(m_node);
        PFDashboardWindow window(fixture.store);
        window.resize(1200, 720);
        window.show();
        QVERIFY(addAndPublish(fixture, window, fixture.site.path()));
        const QString root = fixture.store.localGatewayURL(*fixture.store.selectedFolder())->toString() + u'/';
        Views::SafeWebView *web = window.preview()->webView();
        struct Case
        {
            const char *path;
            bool listing;
        };
        for (const Case &shown : {Case{"notes/", true}, Case{"", false}, Case{"notes/walk.txt", false}}) {
            const QUrl url(root + QString::fromLatin1(shown.path));
            QSignalSpy posted(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted);
            Model::NotificationCenter::instance().post(DashboardNotification::loadPreviewURL, url);
            QTRY_VERIFY_WITH_TIMEOUT(web->url() == url && !web->page()->isLoading(), 10000);
            QList<QVariant> told;
            const auto collect = [&] {
                told.clear();
                for (const QList<QVariant> &post : posted) {
                    if (post.at(0).toString() == DashboardNotification::processDirectoryURL)
                        told.append(post.at(1));
                }
                return told.size();
            };
            if (shown.listing)
                QTRY_VERIFY_WITH_TIMEOUT(collect() > 0, 6000);
            else
                QTest::qWait(500);
            collect();
            QCOMPARE(told.size(), shown.listing ? 1 : 0);
            if (shown.listing) {
                QCOMPARE(told.first().toMap().value(u"url"_s).toUrl(), url);
                QVERIFY(runScript(web->page(), u"document.body.innerText"_s).contains(u"walk.txt"_s));
            }
        }
    }

    // A picture replaced by another renamed into its place and published again: the preview
    // shows the new picture, not the one the web view saw before. The folder moved away and back
    // is still as published.
    void republishedPictureIsShown()
    {
        Fixture fixture(m_node);
        const auto picture = [](const QString &path, int width, QColor color) {
            QImage image(width, 40, QImage::Format_RGB32);
            image.fill(color);
            QVERIFY(image.save(path, "PNG"));
        };
        writeFile(fixture.site.path() + u"/index.html"_s,
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Field Notes</title></head>"
                  "<body><img id=\"photo\" src=\"photo.png\"></body></html>");
        picture(fixture.site.path() + u"/photo.png"_s, 120, Qt::red);
        PFDashboardWindow window(fixture.store);
        window.resize(1200, 720);
        window.show();
        QVERIFY(addAndPublish(fixture, window, fixture.site.path()));
        Views::SafeWebView *web = window.preview()->webView();
        const QString width = u"(function(){var i=document.getElementById('photo');"
                              "return i && i.complete ? String(i.naturalWidth) : '';})()"_s;
        QTRY_COMPARE_WITH_TIMEOUT(runScript(web->page(), width), u"120"_s, 10000);
        const QString cid = *fixture.store.lastPublishedCID(fixture.store.selectedFolder()->id);

        picture(fixture.site.path() + u"/new.png"_s, 200, Qt::blue);
        QVERIFY(QFile::remove(fixture.site.path() + u"/photo.png"_s));
        QVERIFY(QFile::rename(fixture.site.path() + u"/new.png"_s, fixture.site.path() + u"/photo.png"_s));
        trigger(window.moreActionsMenu(), u"Publish Folder"_s);
        QTRY_VERIFY_WITH_TIMEOUT(fixture.store.lastPublishedCID(fixture.store.selectedFolder()->id) != cid, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(window.preview()->state(), PFDashboardView::State::Preview, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!web->page()->isLoading(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(runScript(web->page(), width), u"200"_s, 10000);
        QVERIFY(fixture.alerts.isEmpty());

        // Moved away and back unchanged, the folder is not said to have changed; an edit is.
        QTRY_VERIFY_WITH_TIMEOUT(window.subtitle().startsWith(u"Last Published: "_s), 5000);
        QTest::qWait(20);
        const QString away = fixture.site.path() + u"-away"_s;
        QVERIFY(QDir().rename(fixture.site.path(), away));
        QVERIFY(QDir().rename(away, fixture.site.path()));
        fixture.store.refreshChangedFolders();
        QTest::qWait(500);
        QVERIFY2(!window.subtitle().contains(u"Changed since"_s), qPrintable(window.subtitle()));
        QVERIFY(!window.inspector()->findChild<QWidget *>(u"changes"_s));
        writeFile(fixture.site.path() + u"/notes.txt"_s, "written after the publish");
        fixture.store.refreshChangedFolders();
        QTRY_VERIFY(window.subtitle().endsWith(u" · Changed since"_s));
    }

    // The toolbar's separators stand on the panes' dividers; the inspector slides shut, and the
    // toolbar made anew after it has no separator on its divider until it opens again.
    void toolbarSeparatorsFollowTheInspector()
    {
        for (const char *key : {PFDashboardWindow::inspectorCollapsedKey, PFDashboardWindow::splitterStateKey})
            QSettings().remove(QString::fromLatin1(key)); // as an earlier test left them
        Fixture fixture(m_node);
        PFDashboardWindow window(fixture.store);
        window.resize(1000, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const auto x = [&window](const QWidget *widget) { return widget->mapTo(&window, QPoint(0, 0)).x(); };
        const auto separator = [&window](const char *name) {
            return window.toolbar()->findChild<QWidget *>(QString::fromLatin1(name));
        };
        const auto onDivider = [&](const char *name, int index) {
            const QWidget *line = separator(name);
            return line && line->isVisible() && x(line) == x(window.splitter()->handle(index));
        };
        const auto where = [&] {
            QString text;
            for (const auto &[name, index] : {std::pair{PFDashboardToolbar::sidebarSeparatorName, 1},
                                              std::pair{PFDashboardToolbar::inspectorSeparatorName, 2}}) {
                const QWidget *line = separator(name);
                text += u"%1: line %2, divider %3; "_s.arg(QString::fromLatin1(name))
                            .arg(line ? x(line) : -1)
                            .arg(x(window.splitter()->handle(index)));
            }
            return text;
        };
        QTRY_VERIFY2(onDivider(PFDashboardToolbar::sidebarSeparatorName, 1)
                         && onDivider(PFDashboardToolbar::inspectorSeparatorName, 2),
                     qPrintable(where()));
        const int inspectorWidth = window.splitter()->sizes().at(2);

        const QPointer<PFDashboardToolbar> first = window.toolbar();
        window.toolbarItem(u"PublishedFoldersDashboardToolbarInspectorItem"_s)->trigger();
        QTest::qWait(Views::ThreePaneSplitter::slideMs / 4);
        const int sliding = window.splitter()->sizes().at(2);
        QVERIFY2(sliding > 0 && sliding < inspectorWidth, qPrintable(QString::number(sliding)));
        QVERIFY(QSettings().value(u"PublishedFoldersDashboardInspectorIsCollapsed"_s).toBool());
        QTRY_COMPARE(window.splitter()->sizes().at(2), 0);
        QTRY_VERIFY(!first);
        QVERIFY(!separator(PFDashboardToolbar::inspectorSeparatorName));
        QTRY_VERIFY(onDivider(PFDashboardToolbar::sidebarSeparatorName, 1));
        // The inspector's toggle stays at the window's end.
        const QToolButton *toggle = nullptr;
        for (const QToolButton *button : window.toolbar()->findChildren<QToolButton *>()) {
            if (button->defaultAction() == window.toolbarItem(u"PublishedFoldersDashboardToolbarInspectorItem"_s))
                toggle = button;
        }
        QVERIFY(toggle && toggle->isVisible());
        QVERIFY(window.width() - (x(toggle) + toggle->width()) < 12);

        // Opened from the keyboard: the new toolbar keeps the focus on the toggle.
        const QPointer<PFDashboardToolbar> second = window.toolbar();
        QToolButton *focused = const_cast<QToolButton *>(toggle);
        window.activateWindow();
        focused->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focused->hasFocus());
        QTest::keyClick(focused, Qt::Key_Space);
        QTRY_COMPARE(window.splitter()->sizes().at(2), inspectorWidth);
        QTRY_VERIFY(!second);
        QTRY_VERIFY(onDivider(PFDashboardToolbar::inspectorSeparatorName, 2));
        QTRY_VERIFY(qobject_cast<QToolButton *>(QApplication::focusWidget())
                    && qobject_cast<QToolButton *>(QApplication::focusWidget())->defaultAction()
                           == window.toolbarItem(u"PublishedFoldersDashboardToolbarInspectorItem"_s));
        // A dragged divider takes its separator with it.
        QList<int> sizes = window.splitter()->sizes();
        sizes[0] += 60;
        sizes[1] -= 60;
        window.splitter()->setSizes(sizes);
        QTRY_VERIFY(onDivider(PFDashboardToolbar::sidebarSeparatorName, 1)
                    && onDivider(PFDashboardToolbar::inspectorSeparatorName, 2));
    }

    // With the node switched off by the user the preview says so instead of staying blank, and
    // publishing offers to start it; starting it, from either, brings the preview back.
    void nodeSwitchedOff()
    {
        Fixture fixture(m_node);
        QStringList offers;
        bool accept = false;
        fixture.store.hooks().offer = [&offers, &accept](const QString &title, const QString &text, const QString &action) {
            offers.append(title + u" | "_s + text + u" | "_s + action);
            return accept;
        };
        PFDashboardWindow window(fixture.store);
        window.resize(1200, 720);
        window.show();
        QVERIFY(addAndPublish(fixture, window, fixture.site.path()));
        const auto switchOff = [this] {
            QSettings().setValue(QLatin1String(Ipfs::IPFSState::lastUserLaunchStateKey), false);
            return m_node.stop();
        };

        QVERIFY(switchOff());
        QTRY_COMPARE(window.preview()->state(), PFDashboardView::State::NodeOff);
        QCOMPARE(labelText(window.preview(), u"message"_s), u"The IPFS node is switched off"_s);
        QVERIFY(window.preview()->startNodeButton()->isVisible());
        QVERIFY(!window.preview()->webView()->isVisible());
        const QString folder = qEnvironmentVariable("VORLET_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QTest::qWait(300);
            QVERIFY(window.grab().save(u"%1/dashboard-node-off-%2.png"_s.arg(
                folder, Views::AppPalette::isDark() ? u"dark"_s : u"light"_s)));
        }

        // Publishing offers to start the node; declined, nothing happens.
        trigger(window.moreActionsMenu(), u"Publish Folder"_s);
        QTRY_COMPARE(offers.size(), 1);
        QCOMPARE(offers.first(), u"Failed to Publish Folder | The IPFS node is switched off. Start it to publish the folder."
                                 u" | Start IPFS Node and Publish"_s);
        QVERIFY(fixture.alerts.isEmpty());
        QVERIFY(!m_node.state->online());

        // The preview's button starts it as the status panel's switch does.
        window.preview()->startNodeButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(m_node.state->online(), 30000);
        QVERIFY(QSettings().value(QLatin1String(Ipfs::IPFSState::lastUserLaunchStateKey)).toBool());
        QTRY_COMPARE_WITH_TIMEOUT(window.preview()->state(), PFDashboardView::State::Preview, 10000);
        QVERIFY(QTest::qWaitFor(
            [&window] {
                Views::SafeWebView *web = window.preview()->webView();
                return web->url().host() == u"127.0.0.1"_s && !web->page()->isLoading()
                    && runScript(web->page(), u"document.title"_s) == u"Field Notes"_s;
            },
            30000));

        // Accepted, the offer starts the node and publishes the folder.
        QVERIFY(switchOff());
        QTRY_COMPARE(window.preview()->state(), PFDashboardView::State::NodeOff);
        fixture.notices.clear();
        accept = true;
        trigger(window.moreActionsMenu(), u"Publish Folder"_s);
        QTRY_COMPARE(offers.size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(m_node.state->online(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.notices.size(), 1, 30000);
        QVERIFY(fixture.notices.first().startsWith(u"Folder Published | "_s));
        QVERIFY(fixture.alerts.isEmpty());

        // Accepted while the node cannot start (its gateway's port taken): the publish waits for
        // the node's own reason and says it, once, rather than going on into a node that never
        // answered.
        QVERIFY(switchOff());
        QTRY_COMPARE(window.preview()->state(), PFDashboardView::State::NodeOff);
        Ipfs::IPFSState &state = *m_node.state;
        state.setRetryDelays({std::chrono::hours(1)}); // no second try while the port is held
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, quint16(QUrl(state.getGateway()).port())));
        // A taken port alone is chosen anew from its range: the whole range is taken too.
        HeldPorts held = holdWholeRange(Ipfs::NodePortRanges{}.gateway);
        trigger(window.moreActionsMenu(), u"Publish Folder"_s);
        QTRY_COMPARE(offers.size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.alerts.size(), 1, 20000);
        const QString alert = fixture.alerts.first();
        QVERIFY2(alert.startsWith(u"Failed to Publish Folder | The IPFS node stopped as it started: "_s), qPrintable(alert));
        QVERIFY2(alert.count(u"The IPFS node"_s) == 1, qPrintable(alert));
        QCOMPARE(fixture.notices.size(), 1);
        QVERIFY(!state.online());
        holder.close();
        held.servers.clear();
        QVERIFY(m_node.launch());
    }

    // With VORLET_SCREENSHOT_DIR set (tests/folders/screenshots.sh): the dashboard with a
    // published folder (with and without its inspector), and with one never published.
    void screenshots()
    {
        const QString folder = qEnvironmentVariable("VORLET_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("no screenshot folder given");
        const QString scheme = Views::AppPalette::isDark() ? u"dark"_s : u"light"_s;
        Fixture fixture(m_node);
        QTemporaryDir place;
        const QString named = place.path() + u"/Field Notes"_s;
        QVERIFY(QDir().rename(fixture.site.path(), named));
        QVERIFY(QDir().mkpath(fixture.site.path())); // the fixture's folder goes away at the end
        PFDashboardWindow window(fixture.store);
        window.resize(1200, 720);
        window.show();
        QVERIFY(addAndPublish(fixture, window, named));
        QTest::qWait(1500);
        QVERIFY(window.grab().save(u"%1/dashboard-published-%2.png"_s.arg(folder, scheme)));
        // The inspector closed: the toolbar made anew without the separator on its divider.
        window.toggleInspector();
        QTRY_VERIFY(!window.toolbar()->findChild<QWidget *>(QString::fromLatin1(PFDashboardToolbar::inspectorSeparatorName)));
        QTest::qWait(Views::ThreePaneSplitter::slideMs + 100);
        QVERIFY(window.grab().save(u"%1/dashboard-inspector-hidden-%2.png"_s.arg(folder, scheme)));
        window.toggleInspector();
        const QString drafts = place.path() + u"/Drafts and Sketches"_s;
        QVERIFY(QDir().mkpath(drafts));
        fixture.chosen = drafts;
        window.toolbarItem(u"PublishedFoldersDashboardToolbarAddItem"_s)->trigger();
        QTRY_COMPARE(window.preview()->state(), PFDashboardView::State::NeverPublished);
        QTest::qWait(300);
        QVERIFY(window.grab().save(u"%1/dashboard-never-published-%2.png"_s.arg(folder, scheme)));
    }
};

QTEST_MAIN(TestDashboardWindow)
#include "tst_pfdashboardwindow.moc"
