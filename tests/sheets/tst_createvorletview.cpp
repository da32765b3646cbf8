// The new-site sheet against the real bundled node: a site made, listed first, selected, saved
// and rendered, not published; a missing template and a record that cannot be saved end in the
// store's alert with its reason, and nothing of the site is left behind. In both editions: as
// Tindrel the sheet has no template picker and makes sites with the edition's own template.

#include "store/librarystoreservices.h"
#include "publish/commandlinenode.h"
#include <app/composeservices.h>
#include "sheetfixture.h"

#include <views/sheets/createvorletview.h>
#include <views/sheets/createvorletviewmodel.h>

#include <ipfs/ipfscommand.h>
#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <sitebuild/sitebuildhooks.h>
#include <sitebuild/sitefiles.h>
#include <render/template.h>
#include <store/vorletdetailviewtype.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;
using namespace Vorlet::Views;

// Drives CreateVorletView by keys and clicks, over a store on each test's own LibrarySandbox and
// one command-line node that all tests share from initTestCase() to cleanupTestCase(). services()
// starts from the application's composition and puts this node behind creating and deleting; the
// failure rows replace one more service to break a chosen step. Creation may outlast the click, so
// the tests wait for dismissRequested before they look at the store, the disk and the node's keys.
// The program also runs again as Tindrel, with editionTemplate() naming the template that fits.
class TestCreateVorletView final : public QObject
{
    Q_OBJECT

private:
    // Becomes HOME for this process and the programs it starts. It is removed with the test
    // object, after cleanupTestCase() has stopped the node.
    QTemporaryDir m_home;
    std::shared_ptr<CommandLineNode> m_node;

    SiteSheetServices services(VorletStore &store) const
    {
        SiteSheetServices services = Vorlet::App::composeSiteSheetServices(store);
        // The templates of this test's own library, which may lack "Plain".
        services.templateNames = [] {
            // The folder is read anew at each call. A template that does not load is left out, and
            // the name listed is the template's own, not its folder's.
            QStringList names;
            const QDir folder(Model::URLUtils::libraryPath() + u"/Templates"_s);
            for (const QString &entry : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                if (const auto loaded = Render::Template::load(folder.filePath(entry)))
                    names.append(loaded->name);
            return names;
        };
        // The lambdas hold this copy of the pointer instead of `this`, so the node object lives as
        // long as any services that use it.
        std::shared_ptr<CommandLineNode> node = m_node;
        services.createSite = [node](QString name, QString about, QString templateName) {
            return Publish::createMyVorlet(name, about, templateName, node, [](MyVorletModel &site) {
                // Looked up by the name in the site's record, so a template's folder must bear the
                // template's own name, as installTemplate() makes it.
                const auto chosen = Render::Template::load(Model::URLUtils::libraryPath() + u"/Templates/"_s
                                                           + site.record().templateName);
                return Render::SiteFiles::copyTemplateAssets(site, chosen.get());
            });
        };
        // Goes to the same node as createSite, since the key to remove is held there.
        services.deleteSite = [node](MyVorletModel &site) { return Publish::deleteMyVorlet(site, node); };
        return services;
    }

    // The template a new site gets in the running edition.
    static QString editionTemplate() { return VorletStore::isTindrelEdition() ? u"Tindrel"_s : u"Plain"_s; }

    // Blocks until the node has answered. A failed lookup gives false just as a missing key does,
    // so use this to prove that a key exists; for keys that must be gone, compare keyNames().
    bool hasKey(const QString &name) const
    {
        const Result<bool> exists = QCoro::waitFor(m_node->checkKeyExists(name));
        return exists && *exists;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The environment is set before the node starts, because a child process gets its copy at
        // launch.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + u"/share"_s).toUtf8());
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
        SheetFixture::startTestCase();
        m_node = std::make_shared<CommandLineNode>();
        QVERIFY(m_node->start());
    }

    void cleanupTestCase()
    {
        if (m_node)
            m_node->stop();
        m_node.reset();
    }

    void createsListsSelectsAndRenders()
    {
        LibrarySandbox library;
        SheetFixture::installTemplate(library.root(), editionTemplate());
        // With a site already listed, finding the new one at the front proves its place; in an
        // empty library it would be first anyway.
        StoreFixture::writeOwnSite(library.root(), u"Older"_s);
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(StoreFixture::waitLoaded(store));

        CreateVorletView sheet(store, services(store));
        QCOMPARE(sheet.windowTitle(), u"New Site"_s); // the menu's own words, in both editions
        // The picker is null as Tindrel, so the edition is asked before the pointer is used.
        if (VorletStore::isTindrelEdition()) {
            QVERIFY(!sheet.templatePicker());
        } else {
            QCOMPARE(sheet.templatePicker()->currentText(), u"Plain"_s);
        }
        QVERIFY(!sheet.createButton()->isEnabled());
        // Shown before the label is checked: a child of a hidden window is never visible, so the
        // check that nothing is said yet would pass whatever the sheet did.
        sheet.show();
        auto *problem = sheet.findChild<QLabel *>(u"nameProblem"_s);
        QVERIFY(problem && !problem->isVisible()); // nothing typed yet: nothing to say
        QTest::keyClicks(sheet.nameField(), u"   "_s); // a name of spaces would make a nameless site
        QVERIFY(!sheet.createButton()->isEnabled());
        // The sheet says why, under the field and on the button.
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), u"A site's name needs a letter, a digit or a sign besides spaces."_s);
        QCOMPARE(sheet.createButton()->toolTip(), problem->text());
        sheet.nameField()->clear();
        QVERIFY(!problem->isVisible());
        QTest::keyClicks(sheet.nameField(), u"  Field Notes "_s); // kept without the spaces around it
        QTest::keyClicks(sheet.aboutField(), u"Walks and *birds*."_s);

        // Made before the click, because the creation may already end within it and its signal
        // would be missed.
        QSignalSpy dismissed(&sheet, &CreateVorletView::dismissRequested);
        QTest::mouseClick(sheet.createButton(), Qt::LeftButton);
        // Either outcome is right after the click: still creating, or already done with one
        // dismissal. In both the button stays disabled, so a second click cannot make a second
        // site.
        QVERIFY(sheet.model().isCreating() || dismissed.size() == 1);
        QVERIFY(!sheet.createButton()->isEnabled());
        // The wait runs the event loop while the creation goes on. The minute leaves time for the
        // real node's work.
        QTRY_COMPARE_WITH_TIMEOUT(dismissed.size(), 1, 60000);

        QCOMPARE(store.myVorlets().size(), 2);
        MyVorletModel *site = store.myVorlets().first();
        QCOMPARE(site->name(), u"Field Notes"_s);
        QCOMPARE(site->record().about, u"Walks and *birds*."_s);
        QCOMPARE(site->record().templateName, editionTemplate());
        QVERIFY(store.selectedView() && store.selectedView()->myVorletSite() == site);
        QVERIFY(!store.isShowingAlert());
        const QString id = site->idString();
        // The node's key is named by the site's id, not by its title.
        QVERIFY(hasKey(id));
        for (const QString &folder : {site->basePath(), site->articlesPath(), site->draftsPath(),
                                      site->articleDraftsPath(), site->publicBasePath()})
            QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
        QVERIFY(QFile::exists(site->recordPath()));
        QVERIFY(QFile::exists(site->publicIndexPath()));
        QVERIFY(!site->record().lastPublished); // made, not published
        QVERIFY(!site->record().lastPublishedCID);
        // Retried, as the order may be saved after the dismissal. value(0) gives an empty string
        // while the list is missing or empty, so an early look fails the comparison without
        // reading past the end.
        QTRY_COMPARE(QSettings().value(VorletStore::myVorletsOrderKey).toStringList().value(0), id);
    }

    // The node's key names, one a line.
    QStringList keyNames() const
    {
        // A command that fails gives the single entry "?", which keeps it apart from a node that
        // has no keys.
        const auto listed = Vorlet::Ipfs::IPFSCommand({u"key"_s, u"list"_s}).run(std::chrono::seconds(30));
        return listed ? QString::fromUtf8(listed->out).split(u'\n', Qt::SkipEmptyParts) : QStringList{u"?"_s};
    }

    // Each failure says why in the alert, and nothing of the site stays: not in the list, not on
    // disk, not in the node.
    void failuresRaiseTheAlert_data()
    {
        QTest::addColumn<bool>("withTemplate");
        QTest::addColumn<bool>("saveFails");
        QTest::addColumn<bool>("renderFails");
        QTest::addColumn<QString>("message");
        QTest::newRow("no-edition-template") << false << false << false << u"The site's template is missing."_s;
        // The message here and in the next row is the one the replaced service returns, so the
        // alert must pass the reason on word for word.
        QTest::newRow("record-not-saved") << true << true << false << u"disk full"_s;
        QTest::newRow("site-not-rendered") << true << false << true << u"The page could not be rendered."_s;
    }

    void failuresRaiseTheAlert()
    {
        QFETCH(bool, withTemplate);
        QFETCH(bool, saveFails);
        QFETCH(bool, renderFails);
        QFETCH(QString, message);
        LibrarySandbox library;
        if (withTemplate)
            SheetFixture::installTemplate(library.root(), editionTemplate());
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(StoreFixture::waitLoaded(store));
        // A copy for this row alone, so a replaced service does not reach the next one. The local
        // name hides the method, hence `this->`.
        SiteSheetServices services = this->services(store);
        if (saveFails) {
            // Fails without touching the disk. createSite stays real, so there is a made site,
            // with its folders and key, to clear away.
            services.saveSite = [](const MyVorletModel &) -> Result<> { return fail(ErrorCode::Io, u"disk full"_s); };
        }
        if (renderFails) {
            services.renderSite = [](MyVorletModel *) -> QCoro::Task<Result<>> {
                co_return fail(ErrorCode::Invalid, u"The page could not be rendered."_s);
            };
        }
        // The node is shared and may hold keys of earlier tests' sites, so the end is compared
        // with this list and not with an empty one.
        const QStringList keysBefore = keyNames();
        CreateVorletView sheet(store, services);
        if (!withTemplate && sheet.templatePicker())
            QCOMPARE(sheet.templatePicker()->currentIndex(), -1); // nothing named "Plain" to show
        QTest::keyClicks(sheet.nameField(), u"Notes"_s);
        QSignalSpy dismissed(&sheet, &CreateVorletView::dismissRequested);
        QTest::mouseClick(sheet.createButton(), Qt::LeftButton);
        // A failure dismisses the sheet too; the reason is then found in the store's alert.
        QTRY_COMPARE_WITH_TIMEOUT(dismissed.size(), 1, 60000);
        QVERIFY(store.isShowingAlert());
        QCOMPARE(store.alertTitle(), u"Failed to create vorlet"_s);
        QCOMPARE(store.alertMessage(), message);
        QVERIFY(store.myVorlets().isEmpty());
        QVERIFY(!store.selectedView() || !store.selectedView()->myVorletSite());
        // A folder that does not exist lists as empty as well, so either state counts as nothing
        // left.
        const auto entries = [&library](const QString &folder) {
            return QDir(library.root() + folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        };
        // The wait is on /My alone and /Public is looked at once after it, so deleting has to
        // clear /Public no later than /My.
        QTRY_COMPARE(entries(u"/My"_s), QStringList());
        QCOMPARE(entries(u"/Public"_s), QStringList());
        QTRY_COMPARE(keyNames(), keysBefore);
    }

    void editionForm()
    {
        // In the usual edition this starts the program again as Tindrel with the four functions
        // named below. There the condition is false, so the copy goes on to the checks and starts
        // no further one.
        if (!VorletStore::isTindrelEdition()) {
            // The sheet's other tests, as Tindrel too.
            QVERIFY(EditionRun::passesAsTindrel(QStringList{u"editionForm"_s, u"createsListsSelectsAndRenders"_s,
                                                            u"failuresRaiseTheAlert"_s, u"escapeAndCancelClose"_s}));
            return;
        }
        LibrarySandbox library;
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(StoreFixture::waitLoaded(store));
        CreateVorletView sheet(store, services(store));
        QCOMPARE(sheet.windowTitle(), u"New Site"_s);
        QVERIFY(!sheet.templatePicker());
        // No template was installed in this library, so the name comes from the edition and not
        // from what the folder holds.
        QCOMPARE(sheet.model().templateName(), u"Tindrel"_s);
    }

    void escapeAndCancelClose()
    {
        LibrarySandbox library;
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(StoreFixture::waitLoaded(store));
        CreateVorletView sheet(store, services(store));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QSignalSpy dismissed(&sheet, &CreateVorletView::dismissRequested);
        // Nothing here closes the sheet when it asks to be dismissed, so the same sheet can take
        // Escape, for a count of 1, and then Cancel, for 2.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCOMPARE(dismissed.size(), 1);
        QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
        QCOMPARE(dismissed.size(), 2);
        QVERIFY(store.myVorlets().isEmpty());
    }

    void screenshots()
    {
        LibrarySandbox library;
        SheetFixture::installTemplate(library.root(), editionTemplate());
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(StoreFixture::waitLoaded(store));
        // The lambda runs once for each colour scheme and builds a new sheet over the same store,
        // so the store has to outlive the call. The fields are filled directly, as typing is not
        // what is shown.
        SheetFixture::screenshots(u"CreateVorletView"_s, [&]() -> std::unique_ptr<QWidget> {
            auto sheet = std::make_unique<CreateVorletView>(store, services(store));
            sheet->nameField()->setText(u"Field Notes"_s);
            sheet->aboutField()->setPlainText(u"Walks, birds and the weather on the hill."_s);
            return sheet;
        });
    }
};

QTEST_MAIN(TestCreateVorletView)
#include "tst_createvorletview.moc"
