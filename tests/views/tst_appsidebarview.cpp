#include <app/shellfixture.h>

#include "../store/repocommandline.h"

#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <ipfs/ipfsstate.h>
#include <model/myarticlemodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <store/shell/loadingindicatorstate.h>
#include <store/backup/sitebackup.h>
#include <views/widgets/apppalette.h>
#include <views/appsidebaritemmenu.h>
#include <views/appsidebaritemview.h>
#include <views/appsidebarview.h>
#include <views/widgets/loadingindicatorview.h>
#include <views/widgets/openpanel.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

using namespace ShellTest;
using Vorlet::Views::AppSidebarItemMenu;
using Vorlet::Views::AppSidebarView;
using Vorlet::Views::SidebarServices;
using Action = AppSidebarItemMenu::Action;

// A node state of the test's own, which launches no node.
static Ipfs::IPFSState &nodeState()
{
    static auto *daemon = new Ipfs::IPFSDaemon;
    static auto *state = new Ipfs::IPFSState(*daemon);
    return *state;
}

static QStringList siteNames(const Store::VorletStore &store)
{
    QStringList names;
    for (Model::MyVorletModel *site : store.myVorlets())
        names.append(site->name());
    return names;
}

static QStringList menuTexts(const QList<AppSidebarItemMenu::Entry> &entries)
{
    QStringList texts;
    for (const AppSidebarItemMenu::Entry &entry : entries)
        texts.append(entry.action == Action::Separator ? u"-"_s : entry.text);
    return texts;
}

// Answers the next window-modal message box with the button of that text; gives its text.
static QString answerMessageBox(QWidget *within, const QString &button)
{
    QMessageBox *box = nullptr;
    if (!QTest::qWaitFor([&] { return (box = within->findChild<QMessageBox *>()) && box->isVisible(); }, 5000))
        return {};
    const QString text = box->text() + u"|"_s + box->informativeText();
    for (QAbstractButton *candidate : box->buttons()) {
        if (candidate->text() == button)
            candidate->click();
    }
    return text;
}

// The icon of the message box shown within, once it shows; photographed as `shot` when
// screenshots are asked for.
static std::optional<QMessageBox::Icon> messageBoxIcon(QWidget *within, const QString &shot)
{
    QMessageBox *box = nullptr;
    if (!QTest::qWaitFor([&] { return (box = within->findChild<QMessageBox *>()) && box->isVisible(); }, 5000))
        return std::nullopt;
    const QByteArray shots = qgetenv("VORLET_SCREENSHOT_DIR");
    if (!shots.isEmpty() && QTest::qWaitForWindowExposed(box))
        box->grab().save(QString::fromLocal8Bit(shots) + u"/"_s + shot + u"-"_s
                         + QString::fromLocal8Bit(qgetenv("VORLET_COLOR_SCHEME")) + u".png"_s);
    return box->icon();
}

class TestAppSidebarView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        privateHome();
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
    }

    void init()
    {
        clearLibrary();
        QSettings().remove(AppSidebarItemMenu::devModeKey);
        QSettings().remove(Store::VorletStore::myVorletsOrderKey);
    }

    void rowsShowTheSitesAndTheirMarks()
    {
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 0);
        writeOwnSite(u"Garden"_s, sampleIPNS(2), 0, false, u"QmPinned"_s);
        auto store = loadedStore();
        Model::MyVorletModel *garden = store->myVorlets().at(siteNames(*store).indexOf(u"Garden"_s));
        garden->update([](Model::MyVorletRecord &record) { record.stasheryPinCID = u"QmPinned"_s; });
        AppSidebarView sidebar(*store, &nodeState(), SidebarServices());
        QCOMPARE(sidebar.list()->count(), 2);
        const int gardenRow = siteNames(*store).indexOf(u"Garden"_s);
        const int harbourRow = 1 - gardenRow;
        QCOMPARE(sidebar.row(gardenRow)->name(), u"Garden"_s);
        QVERIFY(!sidebar.row(gardenRow)->pinnedMark()->isHidden());
        QCOMPARE(sidebar.row(gardenRow)->pinnedMark()->toolTip(), u"Pinned with Stashery"_s);
        QVERIFY(sidebar.row(harbourRow)->pinnedMark()->isHidden());

        // Publishing: the hourglass in place of the pinned mark, and the first item says so.
        garden->setPublishing(true);
        QVERIFY(sidebar.row(gardenRow)->hourglass());
        QVERIFY(sidebar.row(gardenRow)->pinnedMark()->isHidden());
        QCOMPARE(sidebar.row(gardenRow)->hourglass()->state().icon(), u"hourglass.bottomhalf.filled"_s);
        QVERIFY(store->indicatorTimer().isActive());
        SidebarServices services;
        AppSidebarItemMenu menu(garden, *store, services);
        QCOMPARE(menu.entries().constFirst().text, u"Publishing"_s);
        QVERIFY(!menu.entries().constFirst().enabled);
        garden->setPublishing(false);
        QVERIFY(!sidebar.row(gardenRow)->hourglass());
        QVERIFY(!store->indicatorTimer().isActive());
        QCOMPARE(menu.entries().constFirst().text, u"Publish Site"_s);
    }

    // A site rebuilt while the node is not online says "Waiting" on its row until its publish
    // starts; then the hourglass takes its place.
    void rowSaysWaitingUntilThePublishStarts()
    {
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 0);
        auto store = loadedStore();
        int publishes = 0;
        store->services().publish = [&publishes](Model::MyVorletModel *) -> QCoro::Task<Result<>> {
            ++publishes;
            co_return Result<>{};
        };
        store->followNode(nodeState()); // no node runs here: offline
        QVERIFY(!nodeState().online());
        Model::MyVorletModel *harbour = store->myVorlets().constFirst();
        AppSidebarView sidebar(*store, &nodeState(), SidebarServices());
        QVERIFY(sidebar.row(0)->waitingMark()->isHidden());
        Model::NotificationCenter::instance().post(Model::NotificationName::publishMyVorlet,
                                                   QVariant::fromValue<QObject *>(harbour));
        QTRY_VERIFY(store->isWaitingForNode(*harbour));
        QVERIFY(!sidebar.row(0)->waitingMark()->isHidden());
        QCOMPARE(sidebar.row(0)->waitingMark()->text(), u"Waiting"_s);
        QVERIFY(!sidebar.row(0)->hourglass());
        QCOMPARE(publishes, 0);
        // While a publish runs the hourglass alone shows.
        harbour->setPublishing(true);
        QVERIFY(sidebar.row(0)->waitingMark()->isHidden());
        harbour->setPublishing(false);
        QVERIFY(!sidebar.row(0)->waitingMark()->isHidden());
    }

    // A publish that fails with the node running says so on the site's row, with its reason,
    // until a publish of the site goes through.
    void rowShowsAFailedPublishUntilOneGoesThrough()
    {
        if (!qEnvironmentVariableIsEmpty("VORLET_SCREENSHOT_DIR"))
            Views::AppPalette::apply(*qApp);
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 0);
        auto store = loadedStore(false); // the node's answers stand in below
        bool failing = true;
        store->services().publish = [&failing](Model::MyVorletModel *) -> QCoro::Task<Result<>> {
            if (failing)
                co_return fail(ErrorCode::Node, u"The IPFS node could not do this."_s);
            co_return Result<>{};
        };
        Model::MyVorletModel *harbour = store->myVorlets().constFirst();
        AppSidebarView sidebar(*store, nullptr, SidebarServices());
        sidebar.resize(260, 400);
        Views::AppSidebarItemView *row = sidebar.row(0);
        QVERIFY(row->failedMark()->isHidden());
        QVERIFY(!QCoro::waitFor(store->publishSite(harbour)));
        QVERIFY(!row->failedMark()->isHidden());
        QCOMPARE(row->failedMark()->text(), u"Publish Problem"_s);
        QVERIFY(row->failedMark()->toolTip().endsWith(u"The IPFS node could not do this."_s));
        QVERIFY(row->waitingMark()->isHidden());
        const QByteArray shots = qgetenv("VORLET_SCREENSHOT_DIR");
        if (!shots.isEmpty()) {
            sidebar.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
            sidebar.grab().save(QString::fromLocal8Bit(shots) + u"/sidebar-publish-problem-"_s
                                + QString::fromLocal8Bit(qgetenv("VORLET_COLOR_SCHEME")) + u".png"_s);
        }
        failing = false;
        QVERIFY(QCoro::waitFor(store->publishSite(harbour)));
        QVERIFY(row->failedMark()->isHidden());
    }

    // The failure is kept with the site's records: the store loaded again on the same library
    // shows it on the row, until a publish goes through, the user's or the periodic one.
    void aFailedPublishIsStillShownAfterARestart_data()
    {
        QTest::addColumn<bool>("periodic");
        QTest::newRow("cleared-by-the-user's-publish") << false;
        QTest::newRow("cleared-by-the-periodic-publish") << true;
    }

    void aFailedPublishIsStillShownAfterARestart()
    {
        QFETCH(bool, periodic);
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 0);
        const auto publishing = [](bool fails) {
            return [fails](Model::MyVorletModel *) -> QCoro::Task<Result<>> {
                if (fails)
                    co_return fail(ErrorCode::Node, u"The IPFS node could not do this."_s);
                co_return Result<>{};
            };
        };
        {
            auto store = loadedStore(false); // the publish stands in for the node's answers
            store->services().publish = publishing(true);
            QVERIFY(!QCoro::waitFor(store->publishSite(store->myVorlets().constFirst())));
        }
        auto store = loadedStore(false); // the publish stands in for the node's answers
        AppSidebarView sidebar(*store, nullptr, SidebarServices());
        Views::AppSidebarItemView *row = sidebar.row(0);
        QVERIFY(!row->failedMark()->isHidden());
        QVERIFY(row->failedMark()->toolTip().endsWith(u"The IPFS node could not do this."_s));
        store->services().publish = publishing(false);
        if (periodic)
            QCoro::waitFor(store->publishAllMyVorlets());
        else
            QVERIFY(QCoro::waitFor(store->publishSite(store->myVorlets().constFirst())));
        QVERIFY(row->failedMark()->isHidden());
        // Gone from the records too: the next start shows a site that is published.
        auto restarted = loadedStore(false);
        QVERIFY(restarted->publishFailure(*restarted->myVorlets().constFirst()).isEmpty());
    }

    void statusBarFollowsTheNode()
    {
        auto store = loadedStore();
        Ipfs::IPFSState &state = nodeState();
        AppSidebarView sidebar(*store, &state, SidebarServices());
        // No node runs here: offline, until its launch or shutdown shows the spinner.
        QCOMPARE(sidebar.statusText()->text(), u"Offline"_s);
        state.setOperating(true);
        QVERIFY(sidebar.statusText()->isHidden());
        QTest::mouseClick(sidebar.statusBar(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(!state.isShowingStatus()); // no popover while the node starts or stops
        state.setOperating(false);
        QVERIFY(!sidebar.statusText()->isHidden());
        // The Stashery upkeep runs while the sidebar is on screen, never at once.
        QVERIFY(!sidebar.stasheryTimersActive());
        sidebar.show();
        QVERIFY(sidebar.stasheryTimersActive());
        sidebar.hide();
        QVERIFY(!sidebar.stasheryTimersActive());
        // The new-site button is off while its sheet is open.
        sidebar.newSiteButton()->click();
        QVERIFY(store->isCreatingVorlet());
        QVERIFY(!sidebar.newSiteButton()->isEnabled());
        store->setIsCreatingVorlet(false);
        QVERIFY(sidebar.newSiteButton()->isEnabled());
    }

    void menuItemsFollowTheirTable_data()
    {
        QTest::addColumn<bool>("developer");
        QTest::addColumn<bool>("hasTemplate");
        QTest::addColumn<bool>("templateSettings");
        QTest::addColumn<bool>("aggregated");
        QTest::addColumn<QStringList>("expected");
        const QStringList head{u"Publish Site"_s, u"-"_s, u"Site Settings"_s};
        const QStringList tail{u"Copy Shareable Link"_s, u"Open Shareable Link in Browser"_s, u"Show IPNS and CID"_s,
                               u"Test Site in Browser"_s, u"-"_s, u"Export Site"_s, u"-"_s, u"Delete Site"_s};
        const QStringList middle{u"Custom Code"_s, u"Aggregation"_s};
        QTest::newRow("plain") << false << false << false << false << head + middle + QStringList{u"-"_s} + tail;
        QTest::newRow("template-with-settings")
            << false << true << true << false
            << head + QStringList{u"Mint Settings"_s} + middle + QStringList{u"-"_s} + tail;
        QTest::newRow("template-without-settings") << false << true << false << false
                                                   << head + middle + QStringList{u"-"_s} + tail;
        QTest::newRow("aggregated-posts") << false << false << false << true
                                          << head + middle + QStringList{u"Batch Delete"_s, u"-"_s} + tail;
        QTest::newRow("developer-without-template")
            << true << false << false << false
            << head + middle + QStringList{u"-"_s, u"Rebuild Site"_s, u"-"_s} + tail;
        QTest::newRow("developer-with-template")
            << true << true << false << false
            << head + middle
                   + QStringList{u"-"_s, u"Rebuild Site"_s, u"Reveal Template in Finder"_s,
                                 u"Open Template in Terminal"_s, u"Open Template in VSCode"_s, u"-"_s}
                   + tail;
    }

    void menuItemsFollowTheirTable()
    {
        QFETCH(bool, developer);
        QFETCH(bool, hasTemplate);
        QFETCH(bool, templateSettings);
        QFETCH(bool, aggregated);
        QFETCH(QStringList, expected);
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 2);
        auto store = loadedStore();
        Model::MyVorletModel *site = store->myVorlets().constFirst();
        if (aggregated) {
            site->articles()->constFirst()->update(
                [](Model::MyArticleFields &fields) { fields.originalSiteDomain = u"example.org"_s; });
        }
        if (developer)
            QSettings().setValue(AppSidebarItemMenu::devModeKey, u"yes"_s);
        SidebarServices services;
        if (hasTemplate)
            services.siteTemplate = [templateSettings](const Model::MyVorletModel &) {
                return std::optional<Views::SiteTemplateFolder>({u"/templates/Plain"_s, templateSettings});
            };
        services.findProgram = [](const QString &name) { return QString(u"/usr/bin/"_s + name); };
        AppSidebarItemMenu menu(site, *store, services);
        QCOMPARE(menuTexts(menu.entries()), expected);
        if (aggregated) {
            const auto entries = menu.entries();
            const auto batch = std::find_if(entries.begin(), entries.end(),
                                            [](const auto &entry) { return entry.action == Action::BatchDelete; });
            QCOMPARE(menuTexts(batch->submenu), QStringList{u"Posts from example.org"_s});
        }
    }

    void templateOpensWithArgumentsNotAShell()
    {
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 0);
        auto store = loadedStore();
        QSettings().setValue(AppSidebarItemMenu::devModeKey, u""_s);
        const QString folder = u"/templates/My Template; rm -rf ~"_s;
        SidebarServices services;
        services.siteTemplate = [folder](const Model::MyVorletModel &) {
            return std::optional<Views::SiteTemplateFolder>({folder, false});
        };
        services.findProgram = [](const QString &name) { return QString(u"/usr/bin/"_s + name); };
        QList<QStringList> started;
        services.startProgram = [&started](const QString &program, const QStringList &arguments, const QString &in) {
            started.append(QStringList{program, in} + arguments);
            return true;
        };
        AppSidebarItemMenu menu(store->myVorlets().constFirst(), *store, services);
        menu.run({Action::OpenTemplateInEditor, {}, {}, true, {}, {}}, nullptr);
        menu.run({Action::OpenTemplateInTerminal, {}, {}, true, {}, {}}, nullptr);
        QCOMPARE(started.size(), 2);
        QCOMPARE(started.at(0), (QStringList{u"/usr/bin/code"_s, folder, folder}));
        QCOMPARE(started.at(1), (QStringList{u"/usr/bin/x-terminal-emulator"_s, folder}));
    }

    void sheetItemsSelectTheSiteFirst()
    {
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 0);
        writeOwnSite(u"Garden"_s, sampleIPNS(2), 0);
        auto store = loadedStore();
        Model::MyVorletModel *site = store->myVorlets().at(1);
        SidebarServices services;
        AppSidebarItemMenu menu(site, *store, services);
        menu.run({Action::CustomCode, {}, {}, true, {}, {}}, nullptr);
        QTRY_VERIFY(store->isEditingVorletCustomCode());
        QVERIFY(store->selectedView());
        QCOMPARE(store->selectedView()->myVorletSite(), site);
    }

    void dragReorderSurvivesARestart()
    {
        writeOwnSite(u"Alpha"_s, sampleIPNS(1), 0);
        writeOwnSite(u"Beta"_s, sampleIPNS(2), 0);
        writeOwnSite(u"Gamma"_s, sampleIPNS(3), 0);
        QStringList before;
        QStringList after;
        {
            auto store = loadedStore();
            AppSidebarView sidebar(*store, &nodeState(), SidebarServices());
            sidebar.resize(240, 400);
            sidebar.show();
            QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
            before = siteNames(*store);
            // The last row dropped on the upper half of the first one.
            sidebar.list()->setCurrentRow(2);
            QMimeData *data = sidebar.list()->model()->mimeData({sidebar.list()->model()->index(2, 0)});
            const QPoint at = sidebar.list()->visualItemRect(sidebar.list()->item(0)).topLeft() + QPoint(10, 3);
            QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(sidebar.list()->viewport(), &enter);
            QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(sidebar.list()->viewport(), &move);
            QDropEvent drop(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
            QSignalSpy moved(sidebar.list(), &Views::SidebarSiteList::moveRequested);
            QCoreApplication::sendEvent(sidebar.list()->viewport(), &drop);
            QCOMPARE(moved.size(), 1);
            QCOMPARE(moved.at(0).at(0).value<QSet<int>>(), QSet<int>{2});
            QCOMPARE(moved.at(0).at(1).toInt(), 0);
            delete data;
            after = siteNames(*store);
            QCOMPARE(after, (QStringList{before.at(2), before.at(0), before.at(1)}));
            QCOMPARE(sidebar.row(0)->name(), before.at(2));
        }
        // Another run of this program reads the library and the settings afresh.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"VORLET_PRINT_SITE_ORDER"_s, u"1"_s);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60'000));
        QStringList loaded;
        for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split(u'\n')) {
            if (line.startsWith(u"site: "_s))
                loaded.append(line.mid(6));
        }
        QCOMPARE(loaded, after);
    }

    void exportConfirmsThenRefusesASecondTime()
    {
        if (!qEnvironmentVariableIsEmpty("VORLET_SCREENSHOT_DIR"))
            Views::AppPalette::apply(*qApp);
        const QUuid id = writeOwnSite(u"Harbour"_s, sampleIPNS(1), 1);
        QTemporaryDir repo;
        QTemporaryDir destination;
        const Store::NodeCommandLine node = repoCommandLine(repo.path());
        QCOMPARE(node({u"init"_s}).value().status, 0);
        QCOMPARE(node({u"config"_s, u"Bootstrap"_s, u"[]"_s, u"--json"_s}).value().status, 0);
        QCOMPARE(node({u"key"_s, u"gen"_s, id.toString(QUuid::WithoutBraces).toUpper()}).value().status, 0);
        auto store = loadedStore();
        SidebarServices services;
        services.exportBackup = [node](const Model::MyVorletModel &site, const QString &folder) {
            return Store::SiteBackup::exportBackup(site, folder, true, true, Store::BackupNode(node));
        };
        AppSidebarView sidebar(*store, &nodeState(), std::move(services));
        sidebar.show();
        Views::OpenPanel::setResponder([&destination](const Views::OpenPanelRequest &request) {
            return request.message == u"Choose Export Location"_s && request.folders ? QStringList{destination.path()}
                                                                                      : QStringList();
        });
        const auto exportSite = [&sidebar] {
            std::unique_ptr<QMenu> menu(sidebar.makeMenu(0, &sidebar));
            for (QAction *action : menu->actions()) {
                if (action->text() == u"Export Site"_s)
                    action->trigger();
            }
        };
        exportSite();
        QVERIFY(QFileInfo::exists(destination.path() + u"/Harbour.site/vorlet.json"_s));
        // The export says where the bundle went, as a success: not with a warning's icon.
        QVERIFY(store->isShowingAlert());
        QCOMPARE(messageBoxIcon(&sidebar, u"alert-success"_s), std::optional(QMessageBox::Information));
        QCOMPARE(answerMessageBox(&sidebar, u"OK"_s),
                 u"Site Exported|The site was saved as "_s + QDir::toNativeSeparators(destination.path() + u"/Harbour.site"_s)
                     + u"."_s);
        QTRY_VERIFY(!store->isShowingAlert());
        exportSite();
        QVERIFY(store->isShowingAlert());
        QCOMPARE(messageBoxIcon(&sidebar, u"alert-failure"_s), std::optional(QMessageBox::Warning));
        QCOMPARE(answerMessageBox(&sidebar, u"OK"_s),
                 u"Failed to Export Site|There is already an exported Site in the destination. We do not recommend "
                 "override your backup. Please choose another destination, or rename your previous backup."_s);
        QTRY_VERIFY(!store->isShowingAlert());
        QVERIFY(store->alertTitle().isEmpty() && store->alertMessage().isEmpty());
        Views::OpenPanel::setResponder({});
    }

    // The place for a backup is chosen in a panel that says what the backup holds: the site's
    // private key, unencrypted.
    void exportPanelWarnsOfThePrivateKey()
    {
        if (!qEnvironmentVariableIsEmpty("VORLET_SCREENSHOT_DIR"))
            Views::AppPalette::apply(*qApp);
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 1);
        auto store = loadedStore();
        AppSidebarView sidebar(*store, &nodeState(), Vorlet::App::composeSidebarServices(*store));
        sidebar.show();
        QString note;
        bool noteShown = false;
        QTimer::singleShot(0, &sidebar, [&] {
            QFileDialog *panel = nullptr;
            (void)QTest::qWaitFor([&] { return (panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())); }, 5000);
            if (!panel)
                return;
            if (auto *label = panel->findChild<QLabel *>(u"openPanelNote"_s)) {
                (void)QTest::qWaitForWindowExposed(panel);
                note = label->text();
                noteShown = label->isVisible();
                const QByteArray shots = qgetenv("VORLET_SCREENSHOT_DIR");
                if (!shots.isEmpty())
                    panel->grab().save(QString::fromLocal8Bit(shots) + u"/export-panel-"_s
                                       + QString::fromLocal8Bit(qgetenv("VORLET_COLOR_SCHEME")) + u".png"_s);
            }
            panel->reject();
        });
        std::unique_ptr<QMenu> menu(sidebar.makeMenu(0, &sidebar));
        for (QAction *action : menu->actions()) {
            if (action->text() == u"Export Site"_s)
                action->trigger();
        }
        QVERIFY(noteShown);
        QCOMPARE(note, u"The backup holds the site's private key unencrypted (in \"vorlet.key\"). Anyone with a copy "
                       "can publish under the site's name: keep it somewhere only you can read."_s);
        // Cancelled: nothing written, so no alert says where it went (nor that it failed).
        QTest::qWait(100);
        QVERIFY(!store->isShowingAlert());
    }

    void deleteAsksAndKeepsAFailedSite_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("listed");
        QTest::newRow("cancel") << u"Cancel"_s << false << true;
        QTest::newRow("delete") << u"Delete"_s << false << false;
        QTest::newRow("delete-fails") << u"Delete"_s << true << true;
    }

    void deleteAsksAndKeepsAFailedSite()
    {
        QFETCH(QString, answer);
        QFETCH(bool, fails);
        QFETCH(bool, listed);
        writeOwnSite(u"Harbour"_s, sampleIPNS(1), 0);
        auto store = loadedStore();
        Model::MyVorletModel *site = store->myVorlets().constFirst();
        store->setSelectedView(Store::VorletDetailViewType::myVorlet(site));
        SidebarServices services;
        int calls = 0;
        services.deleteSite = [&calls, fails](Model::MyVorletModel &site) -> Result<> {
            ++calls;
            if (fails)
                return fail(ErrorCode::Io, u"The folder could not be removed."_s, site.basePath());
            QDir(site.basePath()).removeRecursively();
            return {};
        };
        AppSidebarView sidebar(*store, &nodeState(), std::move(services));
        sidebar.show();
        std::unique_ptr<QMenu> menu(sidebar.makeMenu(0, &sidebar));
        menu->actions().constLast()->trigger();
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = sidebar.findChild<QMessageBox *>(u"deleteSiteConfirmation"_s)));
        QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()), box->button(QMessageBox::Cancel)); // Return keeps the site
        QVERIFY(!box->windowTitle().contains(u"Harbour"_s));
        QCOMPARE(answerMessageBox(&sidebar, answer).section(u'|', 0, 0),
                 u"Are you sure you want to delete Harbour? This action cannot be undone."_s);
        QTRY_VERIFY(!sidebar.findChild<QMessageBox *>(u"deleteSiteConfirmation"_s));
        QCOMPARE(calls, answer == u"Delete"_s ? 1 : 0);
        QCOMPARE(store->myVorlets().size(), listed ? 1 : 0);
        QCOMPARE(bool(store->selectedView()), listed);
        QCOMPARE(store->isShowingAlert(), fails);
        if (fails) {
            QCOMPARE(store->alertTitle(), u"Failed to Delete Site"_s);
            QCOMPARE(store->alertMessage(), u"The folder could not be removed."_s);
        }
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("VORLET_PRINT_SITE_ORDER")) {
        // The child of dragReorderSurvivesARestart, in its parent's home folder: the own sites in
        // the order the store loads them.
        installSettingsFormat();
        auto store = loadedStore();
        for (const QString &name : siteNames(*store))
            std::printf("site: %s\n", qPrintable(name));
        return 0;
    }
    TestAppSidebarView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appsidebarview.moc"
