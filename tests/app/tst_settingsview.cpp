/*
 * Drives the settings window and its general pane through their real widgets and checks both what
 * they show and what lands in QSettings. One case opens the window from a whole Shell, while
 * others build VorletSettingsGeneralView directly on a LibraryLocation. The cases share persistent
 * settings keys, so a key is cleared before the view that reads it is built. The edition case runs
 * in two processes: the ordinary one starts a renamed copy of this executable and judges its
 * output, and the copy makes the actual checks.
 */
#include "shellfixture.h"

#include <editionrun.h>

#include <app/appmainwindow.h>
#include <app/appsettingsview.h>
#include <app/appmenubar.h>
#include <app/librarylocation.h>
#include <app/vorletsettingsgeneralview.h>
#include <model/ipfsgateway.h>
#include <model/notificationcenter.h>
#include <model/urlutils.h>
#include <views/widgets/openpanel.h>

#include <QComboBox>
#include <QLabel>
#include <QAction>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>

using namespace ShellTest;
using Vorlet::App::VorletSettingsGeneralView;

// The settings window: its two tabs, the library row and the gateway choice.
class TestSettingsView final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { privateHome(); }

    void tabsAndLibraryRow()
    {
        // Has to go before the Shell is built: a stored location would change the label and enable
        // the reset button checked below.
        QSettings().remove(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey));
        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        window.showSettings();
        Vorlet::App::AppSettingsView *settings = window.settingsWindow();
        QVERIFY(settings);
        QCOMPARE(settings->tabs()->count(), 2);
        QCOMPARE(settings->tabs()->tabText(0), u"General"_s);
        QCOMPARE(settings->tabs()->tabText(1), u"API"_s);
        QCOMPARE(settings->tabs()->widget(1)->size(), QSize(420, 240));
        VorletSettingsGeneralView *general = settings->general();
        QCOMPARE(general->size(), QSize(420, 240));
        QCOMPARE(general->locationLabel()->text(), u"~/Documents/Vorlet"_s);
        QCOMPARE(general->locationLabel()->toolTip(), Vorlet::Model::URLUtils::defaultLibraryPath());
        QVERIFY(!general->resetButton()->isEnabled()); // at the default place already
        window.showSettings();
        QCOMPARE(window.settingsWindow(), settings); // one settings window

        QTemporaryDir custom;
        QDir().mkpath(custom.path() + u"/Vorlet"_s);
        // The setting holds the parent folder and the label shows the library inside it: a stored
        // /tmp/x reads /tmp/x/Vorlet.
        QSettings().setValue(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey), custom.path());
        Vorlet::App::LibraryLocation location({});
        VorletSettingsGeneralView moved(location);
        QCOMPARE(moved.locationLabel()->text(), custom.path() + u"/Vorlet"_s);
        QVERIFY(moved.resetButton()->isEnabled());
        QSettings().remove(QString::fromLatin1(Vorlet::Model::URLUtils::libraryLocationKey));
    }

    void gatewayChoiceIsStoredAndAnnouncedOnce()
    {
        QSettings().remove(QString::fromLatin1(Vorlet::Model::IPFSGateways::preferredGatewayKey));
        Vorlet::App::LibraryLocation location({});
        VorletSettingsGeneralView view(location);
        QComboBox *picker = view.gatewayPicker();
        QStringList raws;
        for (int i = 0; i < picker->count(); ++i)
            raws.append(picker->itemData(i).toString());
        // The item data is the value that gets stored, apart from the visible text. The order
        // counts, as the indexes 2 and 3 are used below.
        QCOMPARE(raws, (QStringList{u"limo"_s, u"sucks"_s, u"tindrel"_s, u"dweblink"_s}));
        QCOMPARE(picker->itemText(2), u"Tindrel"_s);
        QCOMPARE(picker->currentData().toString(), u"limo"_s); // this edition's default

        int posts = 0;
        // Declared after posts, so it is destroyed first and ends the connection to the shared
        // notification center before the counter is gone.
        QObject context;
        connect(&Vorlet::Model::NotificationCenter::instance(), &Vorlet::Model::NotificationCenter::posted, &context,
                [&posts](const QString &name) {
                    if (name == QString::fromLatin1(VorletSettingsGeneralView::dashboardRefreshNotification))
                        ++posts;
                });
        // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the
        // signal is emitted by hand.
        picker->setCurrentIndex(3);
        Q_EMIT picker->activated(3);
        QCoreApplication::processEvents();
        QCOMPARE(QSettings().value(QString::fromLatin1(Vorlet::Model::IPFSGateways::preferredGatewayKey)).toString(),
                 u"dweblink"_s);
        QCOMPARE(Vorlet::Model::IPFSGateways::preferredGateway(), Vorlet::Model::IPFSGateway::Dweblink);
        QCOMPARE(posts, 1);
        Q_EMIT picker->activated(3); // the entry already chosen
        // Lets a queued second post arrive before the count is compared; otherwise it could be
        // missed.
        QCoreApplication::processEvents();
        QCOMPARE(posts, 1);
    }

    // The edition follows the executable's name: this test runs a copy of itself named "Tindrel".
    void tindrelEdition()
    {
        // False in the renamed copy, which therefore goes on to the checks below and starts no
        // further copy.
        if (!Vorlet::Store::VorletStore::isTindrelEdition()) {
            QTemporaryDir folder;
            const QString copy = folder.filePath(u"Tindrel"_s);
            QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
            QProcess edition;
            edition.setProcessChannelMode(QProcess::MergedChannels);
            edition.setProcessEnvironment(EditionRun::ownHome(folder));
            edition.start(copy, {u"tindrelEdition"_s});
            QVERIFY(edition.waitForFinished(60'000));
            const QByteArray output = edition.readAll();
            // Exit code 0 alone would also fit a skipped test, so the PASS line is required too.
            QVERIFY2(edition.exitCode() == 0 && output.contains("PASS   : TestSettingsView::tindrelEdition()"),
                     output.constData());
            return;
        }
        QSettings().remove(QString::fromLatin1(Vorlet::Model::IPFSGateways::preferredGatewayKey));
        Vorlet::App::LibraryLocation location({});
        VorletSettingsGeneralView view(location);
        // This edition has no library row: the three accessors return null, so callers must test
        // them before use.
        QVERIFY(!view.locationLabel() && !view.changeButton() && !view.resetButton());
        QCOMPARE(view.gatewayPicker()->currentData().toString(), u"sucks"_s);

        Shell shell;
        Vorlet::App::AppMainWindow &window = shell.shell->window();
        QVERIFY(window.windowTitle().startsWith(u"Tindrel"_s));
        QCOMPARE(window.menus()->learnMore->text(), u"&Learn more about Tindrel"_s);
        QString message;
        // Answers in place of the panel with no paths, keeping only the message. It captures a
        // local by reference, so it is cleared right after the trigger.
        Vorlet::Views::OpenPanel::setResponder([&message](const Vorlet::Views::OpenPanelRequest &request) {
            message = request.message;
            return QStringList();
        });
        window.menus()->importSite->trigger();
        Vorlet::Views::OpenPanel::setResponder({});
        QCOMPARE(message, u"Choose Tindrel Site to Import"_s);
    }
};

// Creates the QApplication that widgets need, and reads the function name the copy is given as its
// argument.
QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
