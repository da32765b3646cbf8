#include "shellfixture.h"

#include <app/appcommands.h>
#include <app/appmainwindow.h>
#include <app/appmenubar.h>
#include <app/vorletupdater.h>
#include <model/myarticlemodel.h>
#include <templatestore/templatestore.h>
#include <tools/ipfsopenwindow.h>
#include <writer/draftmodel.h>
#include <writer/writerstore.h>
#include <writer/writerwindow.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/openpanel.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QSet>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

using namespace ShellTest;
using Vorlet::Store::VorletDetailViewType;

// The menu bar: its items, shortcuts and the enabled state of each item for every state of the
// menu state object, driven through the real window with key presses.
class TestAppMenus final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        privateHome();
        useNodeProgram();
        QVERIFY(Vorlet::Render::TemplateStore::shared().load());
        clearLibrary();
        writeOwnSite(u"Own"_s, sampleIPNS(1), 2);
        writeFollowedSite(u"Followed"_s);
    }

    void menusHoldTheirItemsInOrder()
    {
        Shell shell;
        QMenuBar *bar = shell.shell->window().menuBar();
        QStringList menus;
        for (QAction *menu : bar->actions())
            menus.append(menu->text());
        QCOMPARE(menus, (QStringList{u"&File"_s, u"W&riter"_s, u"&View"_s, u"&Window"_s, u"&Help"_s}));
        // Each menu opens with an Alt key of its own.
        QSet<QChar> keys;
        for (const QString &menu : std::as_const(menus))
            keys.insert(menu.at(menu.indexOf(u'&') + 1).toLower());
        QCOMPARE(keys.size(), menus.size());
        const auto titles = [](QMenu *menu) {
            QStringList list;
            for (QAction *action : menu->actions())
                list.append(action->isSeparator() ? u"-"_s : action->text());
            return list;
        };
        Vorlet::App::AppMenuBar &m = *shell.shell->window().menus();
        QCOMPARE(titles(m.fileMenu), (QStringList{u"Open IPFS Resource"_s, u"-"_s, u"Import Posts"_s, u"Import Site"_s,
                                                  u"Rebuild Site"_s, u"-"_s, u"Settings…"_s, u"-"_s,
                                                  u"Quit Vorlet"_s}));
        QCOMPARE(titles(m.writerMenu), (QStringList{u"Send"_s, u"-"_s, u"Insert Emoji"_s, u"Attach Photo"_s,
                                                    u"Attach Video"_s, u"Attach Audio"_s, u"-"_s,
                                                    u"Remove Attachments"_s}));
        QCOMPARE(titles(m.windowMenu), (QStringList{u"Templates"_s, u"Published Folders"_s}));
        QCOMPARE(titles(m.helpMenu), (QStringList{u"Learn more about Vorlet"_s, u"Discord"_s, u"-"_s,
                                                  u"Check for Updates"_s, u"About Vorlet"_s}));
        QCOMPARE(m.importSite->shortcut(), QKeySequence(u"Ctrl+Shift+I"_s));
        QCOMPARE(m.rebuildSite->shortcut(), QKeySequence(u"Ctrl+R"_s));
        QCOMPARE(m.send->shortcut(), QKeySequence(u"Ctrl+Shift+D"_s));
        QVERIFY(!m.checkForUpdates->isEnabled()); // updates come through the package manager
        QCOMPARE(m.checkForUpdates->toolTip(),
                 u"Vorlet %1 is installed from the vorlet package; updates come through the system's package "
                 "manager."_s.arg(Vorlet::App::VorletUpdater::appVersionString()));
    }

    void enablementFollowsTheMenuState_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("writer");
        QTest::addColumn<bool>("attachments");
        QTest::addColumn<bool>("rebuild");
        QTest::addColumn<bool>("writerItems");
        QTest::addColumn<bool>("remove");
        QTest::newRow("nothing") << u"none"_s << false << false << false << false << false;
        QTest::newRow("own-site") << u"own"_s << false << false << true << false << false;
        QTest::newRow("followed-site") << u"followed"_s << false << false << false << false << false;
        QTest::newRow("smart-list") << u"today"_s << false << false << false << false << false;
        QTest::newRow("writer-no-attachments") << u"own"_s << true << false << true << true << false;
        QTest::newRow("writer-with-attachments") << u"none"_s << true << true << false << true << true;
    }
    void enablementFollowsTheMenuState()
    {
        QFETCH(QString, selection);
        QFETCH(bool, writer);
        QFETCH(bool, attachments);
        QFETCH(bool, rebuild);
        QFETCH(bool, writerItems);
        QFETCH(bool, remove);

        Shell shell;
        Vorlet::Model::MyVorletModel *own = shell.ownSite(u"Own"_s);
        // A rebuild writes every post's page again, not only the site's.
        const QString index = own->articles()->constFirst()->publicIndexPath();
        QFile::remove(index);
        bool rebuilding = false; // the site said it rebuilds
        const QMetaObject::Connection watch = connect(own, &Vorlet::Model::MyVorletModel::changed, this,
                                                      [&rebuilding, own] { rebuilding = rebuilding || own->isRebuilding(); });

        // The writer of a new post in the site, with a picture or not.
        Result<Vorlet::Writer::DraftModel *> draft = Vorlet::Writer::DraftModel::createForMyVorlet(*own);
        QVERIFY(draft);
        const QPointer<Vorlet::Writer::DraftModel> ownedDraft(*draft);
        const auto dropDraft = qScopeGuard([&ownedDraft] { delete ownedDraft.data(); });
        (*draft)->setTitle(u"Sent from the menu"_s);
        QVERIFY((*draft)->save());
        const QString draftFolder = (*draft)->basePath();
        const qsizetype postsBefore = own->articles()->size();
        QTemporaryDir pictures;
        if (attachments) {
            QVERIFY(samplePicture(1, QSize(32, 24)).save(pictures.filePath(u"sky.png"_s)));
            QVERIFY((*draft)->addAttachment(pictures.filePath(u"sky.png"_s), Vorlet::Model::AttachmentType::Image));
        }
        Vorlet::Writer::WriterStore writers;
        Vorlet::Writer::WriterWindow writerWindow(**draft, writers, Vorlet::App::composeWriterWindowServices(*shell.store));

        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        Vorlet::Store::KeyboardShortcutHelper &menuState = Vorlet::Store::KeyboardShortcutHelper::shared();
        if (selection == u"own"_s)
            shell.select(shell.ownSite(u"Own"_s));
        else if (selection == u"followed"_s)
            shell.store->setSelectedView(VorletDetailViewType::followingVorlet(shell.store->followingVorlets().first()));
        else if (selection == u"today"_s)
            shell.store->setSelectedView(VorletDetailViewType::today());
        else
            shell.store->setSelectedView(std::nullopt);
        menuState.setActiveWriterWindow(writer ? &writerWindow : nullptr);
        QTRY_COMPARE(menuState.activeMyVorlet() != nullptr, rebuild);

        Vorlet::App::AppMenuBar &m = *window.menus();
        m.updateEnabled();
        QCOMPARE(m.rebuildSite->isEnabled(), rebuild);
        for (QAction *action : {m.send, m.insertEmoji, m.attachPhoto, m.attachVideo, m.attachAudio})
            QCOMPARE(action->isEnabled(), writerItems);
        QCOMPARE(m.removeAttachments->isEnabled(), remove);
        QVERIFY(m.importSite->isEnabled() && m.importPosts->isEnabled() && m.openIPFSResource->isEnabled());

        m.removeAttachments->trigger();
        QCOMPARE((*draft)->attachments().isEmpty(), attachments == remove);

        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
        QCoreApplication::processEvents();
        if (rebuild) {
            // The site's pages are written anew.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(index) && !own->isRebuilding(), 20000);
            QVERIFY(rebuilding);
        } else {
            QTest::qWait(100);
            QVERIFY(!rebuilding);
            QVERIFY(!QFileInfo::exists(index));
        }

        // The writer's send, as the root wires it: the post lands in its site and its draft goes.
        QTRY_VERIFY(!shell.store->isRebuilding());
        m.updateEnabled();
        m.send->trigger();
        if (writerItems) {
            QTRY_COMPARE_WITH_TIMEOUT(own->articles()->size(), postsBefore + 1, 20000);
            QVERIFY(std::ranges::any_of(*own->articles(), [](const Vorlet::Model::MyArticleModel *post) {
                return post->title() == u"Sent from the menu"_s;
            }));
            QTRY_VERIFY(!QFileInfo::exists(draftFolder));
            // Built and waiting for the node, which is off here.
            QTRY_VERIFY_WITH_TIMEOUT(shell.store->isWaitingForNode(*own), 20000);
            QVERIFY(!shell.store->isShowingAlert());
        } else {
            QTest::qWait(100);
            QCOMPARE(own->articles()->size(), postsBefore);
            QVERIFY(QFileInfo::exists(draftFolder));
        }
        menuState.setActiveWriterWindow(nullptr);
        disconnect(watch);
    }

    // File › Rebuild Site has no alert of its own: a rebuild that fails says so on the site's row.
    void aFailedRebuildShowsOnTheSitesRow()
    {
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Vorlet::Model::MyVorletModel *site = shell.ownSite(u"Own"_s);
        // A file where the site's pages go: none of them can be written.
        const QString pages = site->publicBasePath();
        QVERIFY(QDir(pages).removeRecursively());
        QFile blocker(pages);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto unblock = qScopeGuard([&pages] { QFile::remove(pages); });
        shell.select(site);
        QTRY_VERIFY(Vorlet::Store::KeyboardShortcutHelper::shared().activeMyVorlet());
        window.menus()->updateEnabled();
        QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!shell.store->publishFailure(*site).isEmpty(), 20000);
        QVERIFY(!shell.store->isShowingAlert()); // the row says it, no alert
    }

    void importSiteShortcutOpensThePanelForBundles()
    {
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QList<Vorlet::Views::OpenPanelRequest> asked;
        Vorlet::Views::OpenPanel::setResponder([&asked](const Vorlet::Views::OpenPanelRequest &request) {
            asked.append(request);
            return QStringList(); // cancelled: nothing happens
        });
        QTest::keyClick(&window, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
        window.menus()->importPosts->trigger();
        Vorlet::Views::OpenPanel::setResponder({});
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).message, u"Choose Vorlet Data to Import"_s);
        QCOMPARE(asked.at(0).prompt, u"Import"_s);
        QVERIFY(!asked.at(0).multiple);
        QCOMPARE(asked.at(1).message, u"Choose Posts to Import"_s);
        QVERIFY(asked.at(1).multiple);
        QCOMPARE(shell.store->myVorlets().size(), 1);
        QVERIFY(!shell.store->isShowingAlert());
    }

    // The window on the shell's own node, made once and raised again.
    void openIPFSResourceShowsOneWindow()
    {
        Shell shell;
        Vorlet::App::AppMenuBar &m = *shell.shell->window().menus();
        m.openIPFSResource->trigger();
        m.openIPFSResource->trigger();
        QList<QWidget *> shown;
        for (QWidget *widget : QApplication::allWidgets()) {
            if (qobject_cast<Vorlet::Tools::IPFSOpenWindow *>(widget) && widget->isVisible())
                shown.append(widget);
        }
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first()->windowTitle(), u"Open IPFS Resource"_s);
    }

    // The About box: the program's icon, its name, a version line and its home page as a link
    // that opens in the browser.
    void aboutBoxShowsIconVersionAndLink()
    {
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.show();
        QList<QUrl> opened;
        Vorlet::Views::DesktopOpener::setOpener([&opened](const QUrl &url) { opened.append(url); });
        window.showAbout();
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = window.findChild<QMessageBox *>(u"aboutBox"_s)) && box->isVisible());
        QVERIFY(!box->iconPixmap().isNull());
        QCOMPARE(box->text(), u"<b>Vorlet</b>"_s);
        QVERIFY(box->informativeText().startsWith(u"Version "_s));
        QVERIFY(box->informativeText().contains(u"<a href=\""_s + Vorlet::App::AppCommands::homePage().toString()));
        for (QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text() == box->informativeText())
                Q_EMIT label->linkActivated(Vorlet::App::AppCommands::homePage().toString());
        }
        QCOMPARE(opened, QList<QUrl>{Vorlet::App::AppCommands::homePage()});
        Vorlet::Views::DesktopOpener::setOpener({});
        box->accept();
    }
};

QTEST_MAIN(TestAppMenus)
#include "tst_appmenus.moc"
