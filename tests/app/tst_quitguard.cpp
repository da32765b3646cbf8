#include "shellfixture.h"

#include <app/appmainwindow.h>
#include <app/appmenubar.h>
#include <folders/vorletpublishedservicestore.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <publish/quitalert.h>
#include <views/appsidebaritemmenu.h>
#include <writer/draftmodel.h>
#include <writer/draftsend.h>
#include <writer/storelink.h>
#include <writer/writerstore.h>
#include <writer/writerwindow.h>

#include <QAbstractButton>
#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QSettings>
#include <QTimer>

#include <QCoroTimer>

using namespace ShellTest;
using Vorlet::Publish::QuitAlertTexts;

// Quitting through the shell: the guard counts the store's busy sites and the publishing
// folders, asks while any is busy, and ends within its bound even when the node hangs.
class TestQuitGuard final : public QObject
{
    Q_OBJECT

private:
    struct Outcome
    {
        int shutdowns = 0;
        int apiStops = 0;
        QList<bool> replies;
        QStringList alerts;
        // The stand-in node answers its shutdowns only once the test is over, so that none is
        // left waiting when the program ends.
        QTimer nodeAnswers;
        int answered = 0;

        Outcome()
        {
            nodeAnswers.setSingleShot(true);
            nodeAnswers.start(std::chrono::hours(1));
        }
        ~Outcome()
        {
            nodeAnswers.start(0);
            if (!QTest::qWaitFor([this] { return answered == shutdowns; }, 5000))
                qWarning("the stand-in node's shutdown did not end");
        }
    };

    // Notes how many answers to terminate requests had been given when a window was hidden.
    class HideWatch final : public QObject
    {
    public:
        explicit HideWatch(const Outcome &outcome) : m_outcome(outcome) {}
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Hide && repliesThen < 0)
                repliesThen = int(m_outcome.replies.size());
            return QObject::eventFilter(watched, event);
        }
        int repliesThen = -1;

    private:
        const Outcome &m_outcome;
    };

    // A coroutine of its own, not the hook's lambda: the lambda goes with the manager, and its
    // frame would then read the outcome through a capture that is gone.
    static QCoro::Task<> hangingShutdown(Outcome &outcome)
    {
        ++outcome.shutdowns;
        co_await outcome.nodeAnswers; // a node that does not answer
        ++outcome.answered;
    }

    // The node's shutdown does not end while the test runs: quitting must still end after the
    // bound.
    static std::function<void(Publish::VorletStatusManager &)> hangingNode(Outcome &outcome)
    {
        return [&outcome](Publish::VorletStatusManager &manager) {
            Publish::VorletStatusManager::Hooks hooks;
            hooks.shutdownNode = [&outcome] { return hangingShutdown(outcome); };
            hooks.replyToTerminate = [&outcome](bool terminate) { outcome.replies.append(terminate); };
            manager.setHooks(std::move(hooks));
            manager.setShutdownTimeLimit(300);
        };
    }

    // Answers the quit alert with the button of that text, noting what it said.
    static void answerAlert(QTimer &timer, Outcome &outcome, const QString &button)
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [&outcome, button] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            outcome.alerts.append(box->text());
            for (QAbstractButton *candidate : box->buttons()) {
                if (shownText(candidate->text()) == button)
                    candidate->click();
            }
        });
        timer.start(20);
    }

private Q_SLOTS:
    void initTestCase() { privateHome(); }
    void init()
    {
        clearLibrary();
        writeOwnSite(u"Busy"_s, sampleIPNS(1), 0);
    }

    void quitWithNothingBusyShutsDownWithinTheBound()
    {
        Outcome outcome;
        const auto replace = [&](Vorlet::App::ShellServices &services) {
            services.stopApiServer = [&outcome] { ++outcome.apiStops; };
        };
        Shell shell(replace, hangingNode(outcome));
        QElapsedTimer clock;
        clock.start();
        shell.shell->window().menus()->quit->trigger();
        QTRY_COMPARE(outcome.replies, QList<bool>{true});
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(outcome.shutdowns, 1);
        QCOMPARE(outcome.apiStops, 1);
    }

    void busyWorkAsksFirst_data()
    {
        QTest::addColumn<QString>("busy");
        QTest::newRow("publishing-site") << u"publishing"_s;
        QTest::newRow("rebuilding-site") << u"rebuilding"_s;
        QTest::newRow("publishing-folder") << u"folder"_s;
    }
    void busyWorkAsksFirst()
    {
        QFETCH(QString, busy);
        Outcome outcome;
        Shell shell({}, hangingNode(outcome));
        shell.shell->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell.shell->window()));
        Vorlet::Model::MyVorletModel *site = shell.ownSite(u"Busy"_s);
        if (busy == u"publishing"_s)
            site->setPublishing(true);
        if (busy == u"rebuilding"_s)
            site->setRebuilding(true);
        // A folder being published in the application's folder store (whose node state would
        // launch the node unless the user had switched it off: so it is).
        const QUuid folder = QUuid::createUuid();
        if (busy == u"folder"_s) {
            QSettings().setValue(QString::fromLatin1(Vorlet::Ipfs::IPFSState::lastUserLaunchStateKey), false);
            Vorlet::Folders::VorletPublishedServiceStore::shared().markPublishing(folder);
        }
        const auto published = qScopeGuard([folder] {
            if (Vorlet::Folders::VorletPublishedServiceStore *folders = Vorlet::Folders::VorletPublishedServiceStore::sharedIfMade())
                folders->markPublished(folder);
        });
        shell.statusManager->updateStatus();
        QVERIFY(!shell.statusManager->isClear());

        {
            QTimer answer;
            answerAlert(answer, outcome, QuitAlertTexts::waitButton());
            shell.shell->quit();
            QTRY_COMPARE(outcome.replies, QList<bool>{false});
        }
        QCOMPARE(outcome.alerts, QStringList{QuitAlertTexts::message()});
        QCOMPARE(outcome.shutdowns, 0); // "Wait": the application goes on

        QVERIFY(shell.shell->window().isVisible());
        HideWatch hidden(outcome);
        shell.shell->window().installEventFilter(&hidden);
        QTimer answer;
        answerAlert(answer, outcome, QuitAlertTexts::quitAnywayButton());
        QElapsedTimer clock;
        clock.start();
        shell.shell->quit();
        QTRY_COMPARE(outcome.replies, (QList<bool>{false, true}));
        // "Quit Anyway": the window went at once, not when the node's time was up.
        QCOMPARE(hidden.repliesThen, 1);
        QVERIFY(clock.elapsed() < 5000);
        QCOMPARE(outcome.shutdowns, 1);
    }

    // A post being sent is work under way: quitting asks first, and once the send has ended it
    // does not.
    void aSendUnderWayAsksFirst()
    {
        Outcome outcome;
        Shell shell({}, hangingNode(outcome));
        Vorlet::Model::MyVorletModel *site = shell.ownSite(u"Busy"_s);
        QVERIFY(site);
        Vorlet::Result<Vorlet::Writer::DraftModel *> draft = Vorlet::Writer::DraftModel::createForMyVorlet(*site);
        QVERIFY(draft);
        const QPointer<Vorlet::Writer::DraftModel> ownedDraft(*draft); // the test's to delete
        const auto dropDraft = qScopeGuard([&ownedDraft] { delete ownedDraft.data(); });
        (*draft)->setTitle(u"Long walk"_s);
        (*draft)->setContent(u"Out and back."_s);
        QVERIFY((*draft)->save());
        auto sending = Vorlet::Writer::saveToArticle(*draft, Vorlet::App::composeDraftSendHooks(*shell.store));
        {
            QTimer answer;
            answerAlert(answer, outcome, QuitAlertTexts::waitButton());
            shell.shell->quit();
            QTRY_COMPARE(outcome.replies, QList<bool>{false});
        }
        QCOMPARE(outcome.alerts, QStringList{QuitAlertTexts::message()});
        // Sent, rendered and waiting for the node to publish it: nothing under way, and quitting
        // asks no more.
        QVERIFY(QCoro::waitFor(std::move(sending)));
        QTRY_VERIFY_WITH_TIMEOUT(shell.store->isWaitingForNode(*site), 20000);
        shell.shell->quit();
        QTRY_COMPARE(outcome.replies, (QList<bool>{false, true}));
        QCOMPARE(outcome.alerts.size(), 1);
    }

    // A draft a quit left behind, of a new post or of an edit of a post, is loaded with its site
    // at the next start, and the site menu offers it again in the writer.
    void aDraftLeftBehindIsOfferedAgain_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QString>("offered");
        QTest::newRow("new-post") << false << u"Half a walk"_s;
        QTest::newRow("edit-of-a-post") << true << u"Edit of “Morning light over the harbour”"_s;
    }
    void aDraftLeftBehindIsOfferedAgain()
    {
        QFETCH(bool, edit);
        QFETCH(QString, offered);
        if (edit) { // a site with a post to edit
            clearLibrary();
            writeOwnSite(u"Busy"_s, sampleIPNS(1), 1);
        }
        {
            Shell before;
            Vorlet::Model::MyVorletModel *site = before.ownSite(u"Busy"_s);
            QVERIFY(site);
            Vorlet::Result<Vorlet::Writer::DraftModel *> draft =
                edit ? Vorlet::Writer::DraftModel::createFromArticle(*site->articles()->constFirst())
                     : Vorlet::Writer::DraftModel::createForMyVorlet(*site);
            QVERIFY(draft);
            const std::unique_ptr<Vorlet::Writer::DraftModel> owner(*draft); // its files stay on disk
            (*draft)->setTitle(u"Half a walk"_s);
            QVERIFY((*draft)->save());
        }
        // The next start, with the store wired as the application wires it.
        Store::StoreServices services = quietStoreServices();
        Vorlet::Writer::StoreLink::addDraftLoaders(services);
        Store::VorletStore store(services);
        store.followNode(offlineNode());
        QTRY_VERIFY_WITH_TIMEOUT(store.isLoaded(), 20000);
        Vorlet::Model::MyVorletModel *site = nullptr;
        for (Vorlet::Model::MyVorletModel *candidate : store.myVorlets()) {
            if (candidate->name() == u"Busy"_s)
                site = candidate;
        }
        QVERIFY(site);
        Vorlet::Views::SidebarServices sidebar = Vorlet::App::composeSidebarServices(store);
        Vorlet::Views::AppSidebarItemMenu menu(site, store, sidebar);
        const QList<Vorlet::Views::AppSidebarItemMenu::Entry> entries = menu.entries();
        const auto drafts = std::find_if(entries.cbegin(), entries.cend(), [](const auto &entry) {
            return entry.action == Vorlet::Views::AppSidebarItemMenu::Action::Drafts;
        });
        QVERIFY(drafts != entries.cend());
        QCOMPARE(drafts->text, u"Drafts"_s);
        QCOMPARE(drafts->submenu.size(), 1);
        QCOMPARE(drafts->submenu.constFirst().text, offered);

        // The writer windows as the application makes them.
        Vorlet::Writer::WriterStore &writers = Vorlet::Writer::WriterStore::shared();
        Vorlet::Writer::WriterWindow::installFactory(writers, [&store] { return Vorlet::App::composeWriterWindowServices(store); });
        menu.run(drafts->submenu.constFirst(), nullptr);
        auto *draft = qobject_cast<Vorlet::Writer::DraftModel *>(
            edit ? site->articles()->constFirst()->draft() : site->drafts()->constFirst());
        QVERIFY(draft);
        auto *window = dynamic_cast<Vorlet::Writer::WriterWindow *>(writers.window(draft->id()));
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->draft()->title(), u"Half a walk"_s);
        writers.closeWriter(draft->id());
        writers.setWindowFactory({});
    }

    // A window-modal sheet (the New Post composer) does not swallow Ctrl+Q.
    void quitShortcutReachesThroughASheet()
    {
        Outcome outcome;
        Shell shell({}, hangingNode(outcome));
        shell.shell->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell.shell->window()));
        shell.store->setIsQuickSharing(true);
        QWidget *sheet = nullptr;
        QTRY_VERIFY((sheet = QApplication::activeModalWidget()));
        sheet->activateWindow();
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->window() == sheet);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(outcome.replies, QList<bool>{true});
        QCOMPARE(outcome.shutdowns, 1);
    }

    void aFocusedMenuKeepsItsOwnItems()
    {
        Outcome outcome;
        Shell shell({}, hangingNode(outcome));
        shell.shell->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell.shell->window()));
        QMenu menu(&shell.shell->window());
        menu.addAction(u"Site Settings"_s);
        menu.popup(shell.shell->window().geometry().center());
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QTest::keyClick(&menu, Qt::Key_Down);
        QTRY_VERIFY(menu.activeAction());
        QCOMPARE(menu.actions().size(), 1);
    }

    void aSignalSkipsTheQuestion()
    {
        Outcome outcome;
        Shell shell({}, hangingNode(outcome));
        shell.ownSite(u"Busy"_s)->setPublishing(true);
        shell.statusManager->updateStatus();
        shell.shell->terminateNow();
        QTRY_COMPARE(outcome.replies, QList<bool>{true});
        QVERIFY(outcome.alerts.isEmpty());
    }
};

QTEST_MAIN(TestQuitGuard)
#include "tst_quitguard.moc"
