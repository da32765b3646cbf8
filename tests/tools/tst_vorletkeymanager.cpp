// The key manager against the real bundled node (its command line) and the real secret store:
// sites made by the site lifecycle, keys removed from the keystore by hand, Sync, Import and
// Export through the window's toolbar.
#include <publish/commandlinenode.h>
#include <publish/librarysandbox.h>
#include "screenshot.h"
#include "editionrun.h"

#include <ipfs/ipfscommand.h>
#include <model/ipfsgateway.h>
#include <model/myvorletmodel.h>
#include <platform/keychainhelper.h>
#include <platform/standardfolders.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <store/vorletstore.h>
#include <tools/vorletkeymanagerviewmodel.h>
#include <tools/vorletkeymanagerwindow.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/openpanel.h>

#include <QAbstractButton>
#include <QAction>
#include <QStandardPaths>
#include <QApplication>
#include <QDirIterator>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using Vorlet::Tools::VorletKeyManagerViewModel;
using Vorlet::Tools::VorletKeyManagerWindow;

// Every "*.pem" under the program's temporary folder, where key transfers happen.
static QStringList pemFilesLeft()
{
    QStringList found;
    QDirIterator it(StandardFolders::temporaryPath(), {u"*.pem"_s}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

// Answers the next alert with its first button and remembers its title.
static void answerAlert(QString *title)
{
    QTimer::singleShot(0, qApp, [title] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                *title = box->windowTitle();
                box->buttons().first()->click();
                return;
            }
        }
        answerAlert(title); // not up yet
    });
}

class TestVorletKeyManager final : public QObject
{
    Q_OBJECT

    std::optional<LibrarySandbox> m_library;
    std::optional<Store::VorletStore> m_store;
    std::optional<VorletKeyManagerViewModel> m_model;
    QList<Model::MyVorletModel *> m_sites;
    QTemporaryDir m_files;
    QTemporaryDir m_home; // the node repository and standard folders of this test

    Model::MyVorletModel *makeSite(const QString &name)
    {
        auto node = std::make_shared<CommandLineNode>();
        Result<Model::MyVorletModel *> site = QCoro::waitFor(
            Publish::createMyVorlet(name, {}, u"plain"_s, node, [](Model::MyVorletModel &) { return Result<>{}; }));
        return site ? *site : nullptr;
    }
    int rowOf(const QString &keyName) const
    {
        for (int row = 0; row < m_model->keys().size(); ++row)
            if (m_model->keys().at(row).keyName == keyName)
                return row;
        return -1;
    }
    void select(VorletKeyManagerWindow &window, const QString &keyName)
    {
        const int row = rowOf(keyName);
        QVERIFY(row >= 0);
        window.table()->selectRow(row);
        QCOMPARE(m_model->selectedItem()->keyName, keyName);
    }
    // Runs one toolbar item to its end.
    void trigger(VorletKeyManagerWindow &window, const QString &identifier)
    {
        QSignalSpy done(&window, &VorletKeyManagerWindow::actionDone);
        window.action(identifier)->trigger();
        if (done.isEmpty())
            QVERIFY(done.wait(30'000));
        QTRY_VERIFY(!m_model->refreshing());
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + u"/share"_s).toUtf8());
        qputenv("XDG_CACHE_HOME", (m_home.path() + u"/cache"_s).toUtf8());
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
        QStandardPaths::setTestModeEnabled(true);
        Views::AppPalette::apply(*qApp);
        if (!QFileInfo::exists(Ipfs::IPFSCommand::repoPath() + u"/config"_s)) {
            QCOMPARE(Ipfs::IPFSCommand({u"init"_s}).run()->status, 0);
            QCOMPARE(Ipfs::IPFSCommand({u"config"_s, u"Bootstrap"_s, u"[]"_s, u"--json"_s}).run()->status, 0);
        }
        m_library.emplace();
        m_store.emplace(Store::StoreServices{});
        m_sites = {makeSite(u"Field Notes"_s), makeSite(u"Rain/Snow"_s)};
        QVERIFY(m_sites[0] && m_sites[1]);
        m_store->setMyVorlets(m_sites);
        m_model.emplace(*m_store);
        Views::DesktopOpener::setOpener([](const QUrl &) {});
    }
    void cleanupTestCase()
    {
        for (Model::MyVorletModel *site : m_sites) {
            (void)KeychainHelper::shared().remove(site->idString());
            (void)Ipfs::IPFSCommand({u"key"_s, u"rm"_s, site->idString()}).run();
        }
        Views::OpenPanel::setResponder({});
    }

    void newSitesAreInBothPlaces()
    {
        QCoro::waitFor(m_model->reloadKeys());
        QCOMPARE(m_model->keys().size(), 2);
        QCOMPARE(m_model->keys().first().vorletName, u"Rain/Snow"_s); // newest first
        for (const Tools::VorletKeyItem &item : m_model->keys()) {
            QVERIFY(m_model->isInKeystore(item));
            QVERIFY(m_model->isInKeychain(item));
            QCOMPARE(item.keyID, m_sites[item.vorletName == u"Field Notes"_s ? 0 : 1]->record().ipns);
        }
        QVERIFY(!m_model->keysInKeystore().contains(u"self"_s));
        // The items are in the user's keyring under our service, as its own tool shows them.
        QProcess search;
        search.start(u"secret-tool"_s, {u"search"_s, u"server"_s, KeychainHelper::serviceName(), u"user"_s,
                                        m_sites[0]->idString()});
        QVERIFY(search.waitForFinished(10'000));
        QCOMPARE(search.exitCode(), 0);
        QVERIFY(search.readAllStandardError().contains(m_sites[0]->idString().toUtf8()));
        QVERIFY(m_model->selectedKeyItemID().isNull());
        QVERIFY(!m_model->canSync() && !m_model->canImport() && !m_model->canExport());
    }

    void syncRestoresARemovedKey()
    {
        VorletKeyManagerWindow window(*m_model);
        window.show();
        QTRY_VERIFY(!m_model->refreshing());
        const QString keyName = m_sites[0]->idString();
        QCOMPARE(Ipfs::IPFSCommand({u"key"_s, u"rm"_s, keyName}).run()->status, 0);
        trigger(window, u"VorletKeyManagerToolbarReloadItem"_s);
        const int row = rowOf(keyName);
        QCOMPARE(window.table()->item(row, 3)->text(), u"Not in Keystore"_s);
        QCOMPARE(window.table()->item(row, 4)->text(), u"In Keychain"_s);
        select(window, keyName);
        saveScreenshot(&window, u"key-manager"_s);
        QVERIFY(window.action(u"VorletKeyManagerToolbarSyncItem"_s)->isEnabled());
        QVERIFY(window.action(u"VorletKeyManagerToolbarImportItem"_s)->isEnabled());
        QVERIFY(!window.action(u"VorletKeyManagerToolbarExportItem"_s)->isEnabled());
        trigger(window, u"VorletKeyManagerToolbarSyncItem"_s);
        QCOMPARE(window.table()->item(rowOf(keyName), 3)->text(), u"In Keystore"_s);
        QVERIFY(m_model->selectedKeyItemID().isNull()); // a reload clears the selection
        QVERIFY(pemFilesLeft().isEmpty());
    }

    void exportWritesAPrivateFileOnce()
    {
        VorletKeyManagerWindow window(*m_model);
        window.show();
        QTRY_VERIFY(!m_model->refreshing());
        const QString folder = m_files.path();
        Views::OpenPanel::setResponder([folder](const Views::OpenPanelRequest &request) {
            return request.message == u"Choose location to save vorlet key"_s ? QStringList{folder} : QStringList{};
        });
        select(window, m_sites[1]->idString());
        trigger(window, u"VorletKeyManagerToolbarExportItem"_s);
        const QString written = folder + u"/RainSnow.pem"_s; // the slash is dropped
        QFile file(written);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("-----BEGIN PRIVATE KEY-----"));
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());

        QString title;
        answerAlert(&title);
        select(window, m_sites[1]->idString());
        trigger(window, u"VorletKeyManagerToolbarExportItem"_s);
        QCOMPARE(title, u"Failed to Export Vorlet Key"_s);
        QVERIFY(pemFilesLeft().isEmpty());
    }

    void importRefusesAnotherKey()
    {
        const QString keyName = m_sites[0]->idString();
        const QByteArray before = KeychainHelper::shared().loadData(keyName).value();
        QCOMPARE(Ipfs::IPFSCommand({u"key"_s, u"rm"_s, keyName}).run()->status, 0);
        VorletKeyManagerWindow window(*m_model);
        window.show();
        QTRY_VERIFY(!m_model->refreshing());
        // The other site's exported key: a valid key file, but not this site's.
        const QString other = m_files.filePath(u"RainSnow.pem"_s);
        Views::OpenPanel::setResponder([other](const Views::OpenPanelRequest &) { return QStringList{other}; });
        select(window, keyName);
        QString title;
        answerAlert(&title);
        trigger(window, u"VorletKeyManagerToolbarImportItem"_s);
        QCOMPARE(title, u"Failed to Import Vorlet Key"_s);
        QCOMPARE(KeychainHelper::shared().loadData(keyName).value(), before);
        QVERIFY(!m_model->keysInKeystore().contains(keyName));

        // The site's own key is taken, and the keychain keeps the key the node accepted.
        const QString own = m_files.filePath(u"own.pem"_s);
        QFile file(own);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
        file.close();
        Views::OpenPanel::setResponder([own](const Views::OpenPanelRequest &) { return QStringList{own}; });
        select(window, keyName);
        trigger(window, u"VorletKeyManagerToolbarImportItem"_s);
        QVERIFY(m_model->keysInKeystore().contains(keyName));
        QCOMPARE(window.table()->item(rowOf(keyName), 3)->text(), u"In Keystore"_s);
        QVERIFY(pemFilesLeft().isEmpty());
    }

    // The window names the edition it runs in: the sites' column, the toolbar's tips.
    void namesTheEdition()
    {
        const QString edition = Model::IPFSGateways::editionName();
        VorletKeyManagerWindow window(*m_model);
        window.show();
        QTRY_VERIFY(!m_model->refreshing());
        QCOMPARE(window.table()->horizontalHeaderItem(0)->text(), edition);
        QStringList tips;
        for (const char *identifier : {"VorletKeyManagerToolbarImportItem", "VorletKeyManagerToolbarExportItem",
                                       "VorletKeyManagerToolbarReloadItem"})
            tips.append(window.action(QString::fromLatin1(identifier))->toolTip());
        QCOMPARE(tips, (QStringList{u"Import %1 Key"_s.arg(edition), u"Export %1 Key"_s.arg(edition),
                                    u"Reload %1 Keys"_s.arg(edition)}));
        if (!Model::IPFSGateways::isTindrelEdition()) {
            QVERIFY(EditionRun::passesAsTindrel(u"namesTheEdition"_s));
            return;
        }
        saveScreenshot(&window, u"key-manager-tindrel"_s);
    }

    // The first window stands in the screen's middle; a later one where the user left the last,
    // at its size. It never goes into full screen.
    void frameIsKept()
    {
        QSettings().remove(QString::fromLatin1(VorletKeyManagerWindow::frameName));
        QRect left;
        {
            VorletKeyManagerWindow window(*m_model);
            QCOMPARE(window.windowTitle(), u"Key Manager"_s);
            QCOMPARE(window.size(), VorletKeyManagerWindow::firstSize);
            QCOMPARE(window.minimumSize(), QSize(480, 320));
            const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
            QVERIFY((window.geometry().center() - middle).manhattanLength() <= 2);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.setGeometry(40, 60, 600, 400);
            QTRY_COMPARE(window.size(), QSize(600, 400));
            left = window.geometry();
            window.showFullScreen();
            QTRY_VERIFY(!window.isFullScreen());
            QTRY_COMPARE(window.geometry(), left);
            window.close();
        }
        VorletKeyManagerWindow again(*m_model);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.geometry(), left);
        QTRY_VERIFY(!m_model->refreshing());
    }

    void cancelledPanelsChangeNothing()
    {
        VorletKeyManagerWindow window(*m_model);
        window.show();
        QTRY_VERIFY(!m_model->refreshing());
        Views::OpenPanel::setResponder([](const Views::OpenPanelRequest &) { return QStringList{}; });
        const QStringList before = m_model->keysInKeystore();
        select(window, m_sites[1]->idString());
        trigger(window, u"VorletKeyManagerToolbarExportItem"_s);
        QCOMPARE(m_model->keysInKeystore(), before);
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
};

QTEST_MAIN(TestVorletKeyManager)
#include "tst_vorletkeymanager.moc"
