/*
 * Exercises moving, switching and resetting the library, and what happens when the chosen one
 * cannot be reached. Many tests build a LibraryLocation on hooks backed by this class's members:
 * they set the answers, run the call, then read the counters, the setting and the library path.
 * The others use a Shell with its real dialogs, answered by ModalAnswers or by timers running
 * inside the dialogs' own loops. The setting holds the folder the user chose, while the library is
 * the Vorlet folder below it. Settings and disk outlive a test, so init() sets up both anew.
 */
#include "shellfixture.h"

#include <app/librarylocation.h>
#include <app/libraryunavailablealert.h>
#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <folders/publishedfolderfiles.h>
#include <folders/vorletpublishedservicestore.h>
#include <sitebuild/sitefiles.h>
#include <templatestore/templatestore.h>
#include <model/urlutils.h>
#include <views/modalanswers.h>
#include <views/widgets/apppalette.h>

#include <QAbstractButton>
#include <QDirIterator>
#include <QMessageBox>

#include <QCoroTask>
#include <QSettings>

using namespace ShellTest;
using Vorlet::App::LibraryLocation;

// Moving the library: to an empty folder (copied), to a folder with a library (switched),
// and failures that must leave the library in use and its setting as they were.
class TestLibraryLocation final : public QObject
{
    Q_OBJECT

private:
    // What the folder panel returns. Empty stands for a cancelled panel.
    QString m_chosen;
    // The answer given when the chosen folder already holds a library.
    bool m_confirm = true;
    int m_confirmations = 0;
    int m_reloads = 0;
    QStringList m_failures;
    // Replaces the copy step. While it is empty, hooks() leaves copyLibrary as Hooks was
    // constructed, so the real copy runs.
    std::function<Result<>(const QString &, const QString &)> m_copy;

    // The lambdas read the members when they are called, so m_chosen and m_confirm may change
    // later. m_copy is copied here, so it has to be set before hooks() is called.
    LibraryLocation::Hooks hooks()
    {
        LibraryLocation::Hooks h;
        h.chooseFolder = [this] { return m_chosen; };
        h.confirmExisting = [this](const QString &) {
            ++m_confirmations;
            return m_confirm;
        };
        h.showFailure = [this](const QString &description) { m_failures.append(description); };
        h.reloadLibrary = [this] { ++m_reloads; };
        if (m_copy)
            h.copyLibrary = m_copy;
        return h;
    }

    // Reads the stored folder afresh on each call. A missing key gives an empty string, which the
    // tests take as "the default library is in use".
    static QString setting()
    {
        return QSettings().value(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey)).toString();
    }

private Q_SLOTS:
    void initTestCase() { privateHome(); }

    void init()
    {
        // Some tests end with the setting on a temporary folder that is deleted when they return,
        // so it is removed before the library is prepared.
        QSettings().remove(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey));
        clearLibrary();
        // The one site in the library. Tests that copy the library expect to find exactly one
        // folder under My.
        writeOwnSite(u"Kept"_s, sampleIPNS(1), 1);
        m_chosen.clear();
        m_confirm = true;
        m_confirmations = 0;
        m_reloads = 0;
        m_failures.clear();
        m_copy = {};
    }

    void anEmptyFolderGetsACopy()
    {
        QTemporaryDir target;
        m_chosen = target.path();
        LibraryLocation location(hooks());
        QVERIFY(!location.canReset());
        // waitFor runs an event loop until the coroutine has finished, so the checks below see the
        // final state.
        QCoro::waitFor(location.chooseLibraryLocation());
        const QString moved = target.path() + u"/Vorlet"_s;
        QCOMPARE(location.libraryLocation(), moved);
        QCOMPARE(Vorlet::Model::URLUtils::libraryPath(), moved);
        // The setting keeps the folder as chosen, without the Vorlet part. Storing the full path
        // would make the library path end in Vorlet/Vorlet.
        QCOMPARE(setting(), target.path());
        QCOMPARE(m_reloads, 1);
        QCOMPARE(m_confirmations, 0);
        QVERIFY(location.canReset());
        QCOMPARE(QDir(moved + u"/My"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        QVERIFY(QDir(libraryRoot() + u"/My"_s).exists()); // the old library stays

        // A reset drops the setting and reloads once more, which takes the count from 1 to 2. It
        // is a plain call, with nothing to wait for.
        location.resetLibraryLocation();
        QCOMPARE(Vorlet::Model::URLUtils::libraryPath(), Vorlet::Model::URLUtils::defaultLibraryPath());
        QVERIFY(setting().isEmpty());
        QCOMPARE(m_reloads, 2);
        QVERIFY(!location.canReset());
    }

    void aFolderWithALibraryIsUsedAfterConfirming_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("continue") << true;
        QTest::newRow("cancel") << false;
    }
    void aFolderWithALibraryIsUsedAfterConfirming()
    {
        QFETCH(bool, confirm);
        QTemporaryDir target;
        // A Vorlet folder with an empty My inside is enough to count as an existing library; it
        // needs no sites.
        QDir().mkpath(target.path() + u"/Vorlet/My"_s);
        m_chosen = target.path();
        m_confirm = confirm;
        int copies = 0;
        // Stands in for the copy just to count calls: an existing library is switched to, never
        // copied over, whichever answer is given.
        m_copy = [&copies](const QString &, const QString &) -> Result<> {
            ++copies;
            return {};
        };
        LibraryLocation location(hooks());
        QCoro::waitFor(location.chooseLibraryLocation());
        QCOMPARE(m_confirmations, 1);
        QCOMPARE(copies, 0);
        // Cancelling leaves the setting empty, as init() made it, so the default library stays in
        // use.
        QCOMPARE(setting(), confirm ? target.path() : QString());
        QCOMPARE(m_reloads, confirm ? 1 : 0);
        QVERIFY(m_failures.isEmpty());
    }

    void aFailedCopyKeepsTheLibraryInUse()
    {
        // A custom library in use, then a move that fails half way.
        QTemporaryDir custom;
        QDir().mkpath(custom.path() + u"/Vorlet/My"_s);
        // The library in use is a custom one on purpose. From the default, a failure that wrongly
        // cleared the setting would look the same as one that kept it.
        QSettings().setValue(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey), custom.path());
        QTemporaryDir target;
        m_chosen = target.path();
        // Leaves a folder behind before failing, so there is a partial copy to remove. The target
        // path it gets is the new Vorlet folder itself, not the folder chosen.
        m_copy = [](const QString &, const QString &to) -> Result<> {
            QDir().mkpath(to + u"/My/half"_s);
            return fail(ErrorCode::Io, u"The disk is full."_s);
        };
        LibraryLocation location(hooks());
        QCoro::waitFor(location.chooseLibraryLocation());
        // The error's own text reaches the user unchanged, and once.
        QCOMPARE(m_failures, QStringList{u"The disk is full."_s});
        QCOMPARE(setting(), custom.path());
        QCOMPARE(Vorlet::Model::URLUtils::libraryPath(), custom.path() + u"/Vorlet"_s);
        QVERIFY(!QFileInfo::exists(target.path() + u"/Vorlet"_s)); // the partial copy is gone
        QCOMPARE(m_reloads, 0);
    }

    void refusedTargets_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain-file-named-vorlet") << u"file"_s;
        QTest::newRow("inside-the-library") << u"inside"_s;
    }
    void refusedTargets()
    {
        QFETCH(QString, kind);
        QTemporaryDir target;
        // A plain file sits where the Vorlet folder would have to go. It must not be taken for an
        // existing library, so no confirmation is asked.
        if (kind == u"file"_s) {
            QFile file(target.path() + u"/Vorlet"_s);
            QVERIFY(file.open(QIODevice::WriteOnly));
            m_chosen = target.path();
        } else {
            // A copy to here would land in My/Vorlet, inside the very tree being copied.
            m_chosen = libraryRoot() + u"/My"_s;
        }
        LibraryLocation location(hooks());
        QCoro::waitFor(location.chooseLibraryLocation());
        QCOMPARE(m_failures.size(), 1);
        QCOMPARE(m_confirmations, 0);
        QVERIFY(setting().isEmpty());
        QCOMPARE(Vorlet::Model::URLUtils::libraryPath(), Vorlet::Model::URLUtils::defaultLibraryPath());
        // The refusal comes before anything is created, so no Vorlet folder may turn up among the
        // sites.
        QVERIFY(!QDir(libraryRoot() + u"/My/Vorlet"_s).exists());
    }

    void cancelledPanelChangesNothing()
    {
        // init() left m_chosen empty, which is how the panel reports a cancel. That is neither a
        // failure nor a reason to reload.
        LibraryLocation location(hooks());
        QCoro::waitFor(location.chooseLibraryLocation());
        QVERIFY(m_failures.isEmpty());
        QCOMPARE(m_reloads, 0);
    }

    // The shell's own dialogs: the folder panel, and the question before a library found in
    // the chosen folder is used in place of this one.
    void theShellAsksInItsOwnDialogs_data()
    {
        QTest::addColumn<bool>("holdsLibrary");
        QTest::addColumn<QString>("answer"); // to the question, when one is asked
        QTest::addColumn<bool>("moved");
        QTest::newRow("empty-folder") << false << QString() << true;
        QTest::newRow("library-kept-on-cancel") << true << u"Cancel"_s << false;
        QTest::newRow("library-used-on-continue") << true << u"Continue & Update"_s << true;
    }
    void theShellAsksInItsOwnDialogs()
    {
        QFETCH(bool, holdsLibrary);
        QFETCH(QString, answer);
        QFETCH(bool, moved);
        // The reload after a move reaches the application's folder store, whose node stays off.
        QSettings().setValue(QString::fromLatin1(Vorlet::Ipfs::IPFSState::lastUserLaunchStateKey), false);
        QTemporaryDir target;
        if (holdsLibrary)
            QVERIFY(QDir().mkpath(target.path() + u"/Vorlet/My"_s));
        Shell shell;
        ModalAnswers answers;
        // The answers are queued before the call, in the order the dialogs appear, because the
        // call does not return until the dialogs are done.
        answers.expect(ModalAnswers::choose(target.path()));
        if (holdsLibrary)
            answers.expect(ModalAnswers::click(answer));
        QCoro::waitFor(shell.shell->libraryLocation().chooseLibraryLocation());
        // Each entry joins the texts of one dialog, so comparing the lists checks wording, order
        // and number of dialogs together.
        QStringList asked{u"Choose Library Location | Choose | folders"_s};
        if (holdsLibrary)
            asked.append(u"Existing Vorlet Library Found | Existing Vorlet Library Found | Would you like to use new "
                         u"library location at: %1, current database including following vorlets will be replaced "
                         u"with contents at this location. | Continue & Update/Cancel"_s.arg(target.path()));
        QCOMPARE(answers.seen, asked);
        QVERIFY(answers.allAnswered());
        QCOMPARE(setting(), moved ? target.path() : QString());
        QCOMPARE(Vorlet::Model::URLUtils::libraryPath(),
                 moved ? target.path() + u"/Vorlet"_s : Vorlet::Model::URLUtils::defaultLibraryPath());
        // Only a copied library has the site in it; the one switched to was made with an empty My.
        if (moved && !holdsLibrary)
            QCOMPARE(QDir(target.path() + u"/Vorlet/My"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        // A copy brings its 1 site along and a cancel keeps the old library with 1, while a switch
        // goes to the empty library and shows 0.
        QTRY_COMPARE(shell.store->myVorlets().size(), holdsLibrary && moved ? 0 : 1); // reloaded from the one in use
    }

    // After a switch the templates, the published folders and the sites are the ones the
    // library holds now.
    void aSwitchReloadsEveryStore()
    {
        // The shared stores are brought up before the new files are written, so what they show of
        // those files later has to come from the reload.
        Vorlet::Render::TemplateStore &templates = Vorlet::Render::TemplateStore::shared();
        QVERIFY(templates.load());
        // The application's folder store, whose node state would launch the node unless the
        // user had switched it off: so it is, and nothing starts.
        QSettings().setValue(QString::fromLatin1(Vorlet::Ipfs::IPFSState::lastUserLaunchStateKey), false);
        Vorlet::Folders::VorletPublishedServiceStore &folders = Vorlet::Folders::VorletPublishedServiceStore::shared();
        Shell shell;
        // Gives the reload a selection to drop; without it the check for no selected view would
        // prove nothing.
        shell.select(shell.ownSite(u"Kept"_s));

        writeOwnSite(u"Arrived"_s, sampleIPNS(2), 0);
        const QString arrivedTemplate = libraryRoot() + u"/Templates/Arrived"_s;
        // A built-in template serves as the body of the new one. If none matched, nothing would be
        // copied and opening the manifest below would fail the test.
        for (const auto &entry : Vorlet::SiteTemplates::VorletSiteTemplates::builtInTemplates()) {
            if (entry.name == u"Plain"_s && entry.base)
                QVERIFY(Vorlet::Render::SiteFiles::copyFolder(*entry.base, arrivedTemplate));
        }
        QFile manifest(arrivedTemplate + u"/template.json"_s);
        QVERIFY(manifest.open(QIODevice::ReadOnly));
        QJsonObject json = QJsonDocument::fromJson(manifest.readAll()).object();
        manifest.close();
        // The copy gets its own name, so that it can be told from Plain in the list of names.
        json.insert(u"name"_s, u"Arrived"_s);
        QVERIFY(manifest.open(QIODevice::WriteOnly | QIODevice::Truncate));
        manifest.write(QJsonDocument(json).toJson());
        manifest.close();
        QTemporaryDir shared;
        const Vorlet::Folders::VorletPublishedFolder folder{QUuid::createUuid(), QUrl::fromLocalFile(shared.path()),
                                                            QDateTime::currentDateTimeUtc(), {}, {}};
        QVERIFY(Vorlet::Folders::PublishedFolderFiles(libraryRoot()).saveHistory({folder}));
        // Neither store knows the new entries yet, although they are on disk.
        QVERIFY(!templates.templateNames().contains(u"Arrived"_s));
        QVERIFY(!folders.publishedFolders().contains(folder));

        QCoro::waitFor(shell.shell->reloadLibrary());
        // Kept from init() and Arrived from this test.
        QCOMPARE(shell.store->myVorlets().size(), 2);
        QVERIFY(!shell.store->selectedView());
        QVERIFY(templates.templateNames().contains(u"Arrived"_s));
        // The folder store may finish after reloadLibrary() has returned, so this check waits
        // where the ones above do not.
        QTRY_COMPARE(folders.publishedFolders(), QList<Vorlet::Folders::VorletPublishedFolder>{folder});
        QDir(arrivedTemplate).removeRecursively();
        QVERIFY(Vorlet::Folders::PublishedFolderFiles(libraryRoot()).saveHistory({}));
    }

    // The tab shown while the chosen folder is away: it still names that library (no other one
    // is in use in its place), and the choice stays for when the folder is back.
    void aLocationThatIsGoneStaysChosen()
    {
        // Held by pointer so that the folder can be deleted in the middle of the test, by the
        // reset below.
        auto custom = std::make_unique<QTemporaryDir>();
        QDir().mkpath(custom->path() + u"/Vorlet"_s);
        const QString chosen = custom->path();
        QSettings().setValue(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey), chosen);
        LibraryLocation location(hooks());
        QCOMPARE(location.libraryLocation(), chosen + u"/Vorlet"_s);
        custom.reset();
        QTest::qWait(1100); // past the second a checked root is trusted
        location.checkLibraryLocation();
        QCOMPARE(location.libraryLocation(), chosen + u"/Vorlet"_s);
        QVERIFY(!QFileInfo::exists(chosen));
        QCOMPARE(setting(), chosen);
        QCOMPARE(m_reloads, 0);
    }

    // The running application whose library's volume goes away says so with the same alert as
    // at the start, and nothing lands in the default library meanwhile.
    void aLibraryGoneWhileRunningIsSaid()
    {
        // Disk is a folder inside the temporary one, so it can vanish and return while its parent
        // stays, as a volume does below its mount point.
        QTemporaryDir mountPoints;
        const QString chosen = mountPoints.filePath(u"Disk"_s);
        QVERIFY(QDir().mkpath(chosen + u"/Vorlet/My"_s));
        QSettings().setValue(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey), chosen);
        const QString defaultLibrary = Vorlet::Model::URLUtils::defaultLibraryPath();
        // Lists everything below a folder, hidden entries too. QDirIterator promises no order, so
        // the list is sorted to make two snapshots comparable.
        const auto entries = [](const QString &folder) {
            QStringList found;
            QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext())
                found.append(it.next());
            found.sort();
            return found;
        };
        Shell shell;
        shell.shell->launch();
        QTest::qWait(200); // the launch steps, the library in place
        // Taken after the launch steps, so that whatever they write does not count as a change.
        const QStringList defaultBefore = entries(defaultLibrary);

        // The alert runs in its own loop: it is read and answered from a timer.
        QString said;
        QString pathWhileAway;
        QStringList defaultWhileAway;
        QTimer answer;
        // Polls every 50 ms and ignores other dialogs, which it tells apart by object name. The
        // order inside matters: the timer stops first so the alert is handled once, the path and
        // the listing are read while the folder is still away, and only then is the folder made
        // again and the button clicked.
        connect(&answer, &QTimer::timeout, &answer, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box->objectName() != QString::fromLatin1(Vorlet::App::LibraryUnavailableAlert::objectName))
                return;
            answer.stop();
            said = box->text();
            pathWhileAway = Vorlet::Model::MyVorletModel::myRootPath();
            defaultWhileAway = entries(defaultLibrary);
            QDir().mkpath(chosen + u"/Vorlet/My"_s); // the disk is back: "Try Again" goes on with it
            for (QAbstractButton *button : box->buttons()) {
                if (shownText(button->text()) == u"Try Again"_s)
                    button->click();
            }
        });
        answer.start(50);
        QVERIFY(QDir(chosen).removeRecursively()); // unplugged
        // The text is filled in by the timer, so it also tells that the alert came up. Waiting
        // here keeps the event loop running for both.
        QTRY_VERIFY_WITH_TIMEOUT(!said.isEmpty(), 10'000);
        QCOMPARE(said, u"The library at \"%1/Vorlet\" cannot be reached."_s.arg(chosen));
        // The path still points into the missing library; falling back to the default one would
        // send new files there.
        QCOMPARE(pathWhileAway, chosen + u"/Vorlet/My"_s);
        QCOMPARE(defaultWhileAway, defaultBefore);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(setting(), chosen);
        QSettings().remove(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey));
    }

    // At start, a chosen library that cannot be reached is put to the user in the real alert,
    // and only their answer switches anything.
    void unavailableLibraryIsPutToTheUser_data()
    {
        // The button to press each time the alert appears, in order. The length is also the number
        // of alerts expected.
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("settled");
        QTest::addColumn<QString>("expectedSetting"); // "chosen", "other" or empty
        QTest::addColumn<int>("reloads");
        // The first look after "Try Again" still finds nothing, so the alert returns; the second
        // finds the folder, and one reload follows.
        QTest::newRow("disk-comes-back") << QStringList{u"Try Again"_s, u"Try Again"_s} << true << u"chosen"_s << 1;
        QTest::newRow("use-default") << QStringList{u"Use Default Library"_s} << true << QString() << 1;
        // Quitting settles nothing: the result is false, the choice stays stored and nothing is
        // reloaded.
        QTest::newRow("quit") << QStringList{u"Quit"_s} << false << u"chosen"_s << 0;
        QTest::newRow("choose-another") << QStringList{u"Choose..."_s} << true << u"other"_s << 1;
    }

    void unavailableLibraryIsPutToTheUser()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, settled);
        QFETCH(QString, expectedSetting);
        QFETCH(int, reloads);
        if (!qEnvironmentVariableIsEmpty("VORLET_SCREENSHOT_DIR"))
            Vorlet::Views::AppPalette::apply(*qApp);
        QTemporaryDir volume;
        // This path is never created at first; just its parent exists.
        const QString chosen = volume.filePath(u"Disk"_s); // its disk is not there
        QSettings().setValue(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey), chosen);
        QTemporaryDir other;
        QDir().mkpath(other.path() + u"/Vorlet"_s);
        // What the folder panel returns if "Choose..." is pressed. It already has a Vorlet folder.
        m_chosen = other.path();

        QStringList texts;
        int asked = 0;
        const auto ask = [&](const QString &folder) {
            const QString answer = answers.value(asked++);
            // The alert blocks in its own loop, so its answer has to be scheduled before it opens.
            // The timer fires inside that loop and waits up to 5 seconds for the alert to become
            // the active dialog.
            QTimer::singleShot(0, [&, answer] {
                QMessageBox *box = nullptr;
                (void)QTest::qWaitFor([&] {
                    box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                    return box && box->objectName() == QString::fromLatin1(Vorlet::App::LibraryUnavailableAlert::objectName);
                }, 5000);
                if (!box)
                    return;
                texts.append(box->text());
                // The counter was raised before the timer ran, so 1 means the first alert and one
                // picture is taken per row.
                if (asked == 1) {
                    (void)QTest::qWaitForWindowExposed(box);
                    QVERIFY(saveScreenshot(box->grab().toImage(), u"library-unavailable"_s));
                }
                // With two answers, the first alert has asked at 1 and leaves the folder missing;
                // the second has it at 2 and creates the folder before the click, so that look
                // succeeds.
                if (answer == u"Try Again"_s && asked == answers.size())
                    QDir().mkpath(chosen + u"/Vorlet"_s); // the disk is back before the last look
                for (QAbstractButton *button : box->buttons()) {
                    if (shownText(button->text()) == answer)
                        button->click();
                }
            });
            return Vorlet::App::LibraryUnavailableAlert::ask(nullptr, folder);
        };
        LibraryLocation location(hooks());
        QCOMPARE(QCoro::waitFor(location.settleUnavailableLocation(ask)), settled);
        // As many alerts as answers: no extra question after the last one, and none skipped.
        QCOMPARE(asked, answers.size());
        QCOMPARE(texts.value(0), u"The library at \"%1/Vorlet\" cannot be reached."_s.arg(chosen));
        // Translates the table's words into paths, which exist only once the temporary folders do.
        // An empty word means the setting was removed.
        QCOMPARE(setting(), expectedSetting == u"chosen"_s ? chosen : expectedSetting == u"other"_s ? other.path() : QString());
        QCOMPARE(m_reloads, reloads);
        // The location object and the path used elsewhere must agree on the library; after a quit
        // there is none to agree on.
        if (settled)
            QCOMPARE(location.libraryLocation(), Vorlet::Model::URLUtils::libraryPath());
    }

    // Nothing to settle: no question.
    void availableLibraryAsksNothing()
    {
        int asked = 0;
        // With no setting stored, the default library that init() filled is in use and can be
        // reached.
        LibraryLocation location(hooks());
        QVERIFY(QCoro::waitFor(location.settleUnavailableLocation([&asked](const QString &) {
            ++asked;
            // If the question were asked after all, this answer would turn the result to false, so
            // the check fails even before the counter is read.
            return LibraryLocation::UnavailableChoice::Quit;
        })));
        QCOMPARE(asked, 0);
    }
};

QTEST_MAIN(TestLibraryLocation)
#include "tst_librarylocation.moc"
