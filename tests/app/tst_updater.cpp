#include "packagekitstandin.h"
#include "publish/mocknotificationservice.h"

#include <app/updatecheck.h>
#include <app/updatewindow.h>
#include <app/vorletupdater.h>
#include <model/ipfsgateway.h>
#include <platform/desktopnotifier.h>
#include <views/widgets/apppalette.h>

#include <QApplication>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::App::UpdateCheck;
using Vorlet::App::UpdateWindow;
using Vorlet::App::VorletUpdater;

// A text naming the edition the test runs as ("Tindrel" when started under that name).
static QString ed(const QString &text)
{
    // The text needs a %1 for the name: with "Tindrel", "%1 is up to date (0.1.0)" becomes
    // "Tindrel is up to date (0.1.0)". Without the marker QString::arg prints a warning, which
    // init() turns into a failure.
    return text.arg(Vorlet::Model::IPFSGateways::editionName());
}

// A PackageKit id has four fields split by semicolons: name, version, architecture and data. The
// headlines take 0.2.0 from the second field.
static const QString updateId = u"vorlet;0.2.0;amd64;local-repo"_s;

// The updater of a program installed as the package "vorlet" 0.1.0 (a dpkg database of the
// test's own), against the PackageKit stand-in and the notification mock on one private bus.
class TestUpdater final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    std::unique_ptr<MockNotificationService> m_bus;
    std::unique_ptr<PackageKitStandIn> m_packageKit;
    std::unique_ptr<Vorlet::DesktopNotifier> m_notifier;

    // The path counts as installed because init() lists it in the database's info/vorlet.list; a
    // program at another path belongs to no package there.
    QString executable() const { return m_root.filePath(u"usr/lib/vorlet/vorlet"_s); }
    QString database() const { return m_root.filePath(u"dpkg"_s); }

    // WriteOnly truncates, so writing a file again replaces what an earlier row left. A failed
    // QVERIFY marks the test as failed but returns from this helper alone, and the caller runs on.
    static void write(const QString &path, const QByteArray &text)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // An empty `program` stands for the installed executable. The updater is returned while its
    // start may still be waiting for the service, so callers wait for canCheckForUpdates() or a
    // status before they rely on the result.
    std::unique_ptr<VorletUpdater> startedUpdater(const QString &program = {})
    {
        auto updater = std::make_unique<VorletUpdater>(VorletUpdater::Setup{
            m_bus->bus(), program.isEmpty() ? executable() : program, database(), m_notifier.get()});
        return updater;
    }

    // Labels and buttons are found by object name, and the result is used unchecked: renaming one
    // in the window crashes the test here instead of failing a comparison.
    static QString shown(UpdateWindow *window, const char *name)
    {
        return window->findChild<QLabel *>(QLatin1String(name))->text();
    }
    static QPushButton *button(UpdateWindow *window, const char *name)
    {
        return window->findChild<QPushButton *>(QLatin1String(name));
    }
    // With VORLET_SCREENSHOT_DIR set (tests/app/updater-screenshots.sh), the window as it is now,
    // as update-<name>-<scheme>.png.
    static void photograph(UpdateWindow *window, const QString &name)
    {
        const QString folder = qEnvironmentVariable("VORLET_SCREENSHOT_DIR");
        // An ordinary run leaves here, before the wait below, so pictures cost it no time.
        if (folder.isEmpty())
            return;
        QTest::qWait(50); // the layout settles on the new texts
        const QString scheme = qEnvironmentVariable("VORLET_COLOR_SCHEME", u"light"_s);
        QVERIFY(window->grab().save(folder + u"/update-"_s + name + u"-"_s + scheme + u".png"_s));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode moves the standard paths to places of their own, so that a run leaves the
        // user's settings and data alone. It has to be on before anything asks for such a path.
        QStandardPaths::setTestModeEnabled(true);
        // Differs from the package's 0.1.0 on purpose: the version an updater reports then tells
        // which of the two sources it came from.
        QCoreApplication::setApplicationVersion(u"9.9"_s);
        Vorlet::Views::AppPalette::apply(*qApp);
        m_bus = std::make_unique<MockNotificationService>();
        QVERIFY(m_bus->isReady());
        m_notifier = std::make_unique<Vorlet::DesktopNotifier>(m_bus->bus());
    }

    void init()
    {
        // The offscreen platform cannot raise windows or pass size hints on, and says so.
        QTest::failOnWarning(QRegularExpression(u"^(?!This plugin does not support).*"_s));
        write(executable(), "program");
        // The list holds one path to a line, as dpkg writes it. This entry is what ties the
        // executable to the package "vorlet".
        write(database() + u"/info/vorlet.list"_s, QFile::encodeName(executable()) + '\n');
        // Written again for each row, so a row that ended with 0.2.0 installed does not pass that
        // version on to the next.
        write(database() + u"/status"_s, "Package: vorlet\nStatus: install ok installed\nVersion: 0.1.0\n");
        m_packageKit = std::make_unique<PackageKitStandIn>(m_bus->address());
        QVERIFY(m_packageKit->isRegistered());
        m_packageKit->script.statusFile = database() + u"/status"_s;
    }

    void cleanup() { m_packageKit.reset(); }

    // The item follows the start: the installed package and a service that answers.
    void startNeedsPackageAndService_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("service");
        QTest::addColumn<bool>("canCheck");
        QTest::addColumn<QString>("status");
        QTest::newRow("installed-and-served") << true << true << true << u"the vorlet package, 0.1.0"_s;
        QTest::newRow("from-the-build-tree") << false << true << false << u"not installed from a package"_s;
        QTest::newRow("service-stopped") << true << false << false << u"PackageKit does not answer"_s;
    }

    void startNeedsPackageAndService()
    {
        QFETCH(bool, installed);
        QFETCH(bool, service);
        QFETCH(bool, canCheck);
        QFETCH(QString, status);
        if (!service)
            m_packageKit.reset();
        const QString program = installed ? executable() : m_root.filePath(u"build/bin/vorlet"_s);
        auto updater = startedUpdater(program);
        // The status is waited for, not canCheck: two rows expect false, which could not be told
        // from a start that has yet to finish.
        QTRY_VERIFY2(updater->status().contains(status), qPrintable(updater->status()));
        QCOMPARE(updater->canCheckForUpdates(), canCheck);
        // The version is the package's while it is installed, else the program's own.
        QCOMPARE(updater->version(), installed ? u"0.1.0"_s : u"9.9"_s);
        updater->checkForUpdates();
        // Where no check is possible, asking for one makes no window at all.
        QCOMPARE(updater->window() != nullptr, canCheck);
    }

    // What a check the user asked for shows, by what the service answers.
    void checkShowsTheAnswer_data()
    {
        QTest::addColumn<QStringList>("updates");
        QTest::addColumn<uint>("errorCode");
        QTest::addColumn<QString>("details");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons");
        const QString upToDate = u"There is no newer version in the system's package sources."_s;
        QTest::newRow("update-found")
            << QStringList{updateId} << 0u << QString() << ed(u"%1 0.2.0 is available"_s)
            << ed(u"You have %1 0.1.0. The update is installed by the system's package manager, which may ask you "
                  "to allow it."_s)
            << QStringList{u"&Later"_s, u"&Update"_s};
        QTest::newRow("up-to-date") << QStringList() << 0u << QString() << ed(u"%1 is up to date (0.1.0)"_s)
                                    << upToDate << QStringList{u"&OK"_s};
        QTest::newRow("only-other-packages") << QStringList{u"vorlet-data;0.2.0;all;local-repo"_s} << 0u << QString()
                                             << ed(u"%1 is up to date (0.1.0)"_s) << upToDate << QStringList{u"&OK"_s};
        // An update is on offer here too, yet the failure is what shows: the refresh ends the
        // check before the updates are asked for. The service's details follow the updater's own
        // sentence.
        QTest::newRow("no-network") << QStringList{updateId} << 2u << u"Could not resolve deb.debian.org"_s
                                    << u"The check for updates failed"_s
                                    << u"There is no network connection. Could not resolve deb.debian.org"_s
                                    << QStringList{u"&OK"_s};
        // Without details the code alone chooses the words; the next row sends the same code with
        // details, and those replace them.
        QTest::newRow("lists-locked") << QStringList() << 26u << QString() << u"The check for updates failed"_s
                                      << u"Another program is installing or updating packages; try again when it is "
                                         "done."_s
                                      << QStringList{u"&OK"_s};
        // The apt backend sends other failures of apt under the lock's code: its words alone.
        QTest::newRow("apt-failure-under-the-lock-code")
            << QStringList() << 26u << u"E: Encountered a section with no Package: header"_s
            << u"The check for updates failed"_s << u"E: Encountered a section with no Package: header"_s
            << QStringList{u"&OK"_s};
    }

    void checkShowsTheAnswer()
    {
        QFETCH(QStringList, updates);
        QFETCH(uint, errorCode);
        QFETCH(QString, details);
        QFETCH(QString, headline);
        QFETCH(QString, text);
        QFETCH(QStringList, buttons);
        // The script is filled in before the updater starts, so that the check finds it complete.
        m_packageKit->script.updates = updates;
        m_packageKit->script.refreshErrorCode = errorCode;
        m_packageKit->script.refreshErrorDetails = details;
        auto updater = startedUpdater();
        QTRY_VERIFY(updater->canCheckForUpdates());
        updater->checkForUpdates();
        // No wait here: the window has to be up as soon as checkForUpdates() returns, before the
        // service has answered.
        UpdateWindow *window = updater->window();
        QVERIFY(window && window->isVisible());
        QTRY_VERIFY(!window->check()->isRunning());
        QCOMPARE(shown(window, "updateHeadline"), headline);
        QCOMPARE(shown(window, "updateText"), text);
        QVERIFY(!window->findChild<QProgressBar *>(u"updateProgress"_s)->isVisible());
        // From here on the name `shown` means this list and hides the helper used above. The
        // secondary button is looked at first, which gives the order of the rows: "&Later", then
        // "&Update".
        QStringList shown;
        for (const char *name : {"updateSecondary", "updatePrimary"})
            if (button(window, name)->isVisible())
                shown << button(window, name)->text();
        QCOMPARE(shown, buttons);
        photograph(window, QString::fromLatin1(QTest::currentDataTag()));
        // Each step opens a transaction of its own. A good check therefore logs four calls, two
        // for the refresh and two for the list, while a failed refresh stops after the first two.
        const QStringList expected = errorCode ? QStringList{u"CreateTransaction"_s, u"RefreshCache false"_s}
                                               : QStringList{u"CreateTransaction"_s, u"RefreshCache false"_s,
                                                             u"CreateTransaction"_s, u"GetUpdates 2"_s};
        QCOMPARE(m_packageKit->calls, expected);
    }

    // Update installs through the service, asking the system for consent; a check after it
    // finds the new version installed and nothing newer. A refusal is said in words.
    void updateInstallsThePackage_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("allowed") << false;
        QTest::newRow("refused-by-the-system") << true;
    }

    void updateInstallsThePackage()
    {
        QFETCH(bool, refused);
        m_packageKit->script.updates = {updateId};
        m_packageKit->script.refuseInstall = refused;
        m_packageKit->script.installedVersion = u"0.2.0"_s;
        auto updater = startedUpdater();
        QTRY_VERIFY(updater->canCheckForUpdates());
        updater->checkForUpdates();
        UpdateWindow *window = updater->window();
        QTRY_COMPARE(shown(window, "updateHeadline"), ed(u"%1 0.2.0 is available"_s));
        // Drops the four calls of the check, so that the comparison below sees those of the
        // installation alone.
        m_packageKit->calls.clear();
        QTest::mouseClick(button(window, "updatePrimary"), Qt::LeftButton);
        QTRY_VERIFY(!window->check()->isRunning());
        // The order counts: the hint that allows the system to ask the user has to reach the
        // transaction before the installation starts in it.
        QCOMPARE(m_packageKit->calls, (QStringList{u"CreateTransaction"_s, u"SetHints interactive=true"_s,
                                                   u"UpdatePackages 2 "_s + updateId}));
        photograph(window, refused ? u"install-refused"_s : u"installed"_s);
        if (refused) {
            QCOMPARE(shown(window, "updateHeadline"), u"The update could not be installed"_s);
            QVERIFY2(shown(window, "updateText").startsWith(u"The system did not allow it"_s),
                     qPrintable(shown(window, "updateText")));
            return;
        }
        QCOMPARE(shown(window, "updateHeadline"), ed(u"%1 0.2.0 is installed"_s));
        // The primary button changes its meaning with the state: it was Update above, and after
        // the installation it closes the window.
        QTest::mouseClick(button(window, "updatePrimary"), Qt::LeftButton);
        QVERIFY(!window->isVisible());
        // Closing has only hidden the window. The second check shows the same object again, so the
        // pointer taken earlier still holds.
        updater->checkForUpdates();
        QVERIFY(window->isVisible());
        QTRY_COMPARE(shown(window, "updateHeadline"), ed(u"%1 is up to date (0.2.0)"_s));
    }

    // Progress shows while a step runs; Cancel stops the step at the service and closes the
    // window, and a new check starts afresh.
    void cancelStopsTheCheck()
    {
        m_packageKit->script.holdRefresh = true;
        auto updater = startedUpdater();
        QTRY_VERIFY(updater->canCheckForUpdates());
        updater->checkForUpdates();
        UpdateWindow *window = updater->window();
        auto *progress = window->findChild<QProgressBar *>(u"updateProgress"_s);
        // Progress of 40 shows that the held refresh is under way at the service, so Cancel has a
        // running transaction to stop.
        QTRY_COMPARE(progress->value(), 40);
        QVERIFY(progress->isVisible());
        QCOMPARE(shown(window, "updateHeadline"), u"Checking for updates…"_s);
        QCOMPARE(button(window, "updatePrimary")->text(), u"&Cancel"_s);
        photograph(window, u"checking"_s);
        QTest::mouseClick(button(window, "updatePrimary"), Qt::LeftButton);
        // The window hides at once, but the state becomes Cancelled only later, hence a plain
        // check here and a wait on the next line.
        QVERIFY(!window->isVisible());
        QTRY_COMPARE(window->check()->state(), UpdateCheck::State::Cancelled);
        QVERIFY(m_packageKit->calls.contains(u"Cancel"_s));

        m_packageKit->script.holdRefresh = false;
        updater->checkForUpdates();
        QTRY_COMPARE(shown(window, "updateHeadline"), ed(u"%1 is up to date (0.1.0)"_s));
        // Escape while a step runs cancels it too.
        m_packageKit->script.holdRefresh = true;
        updater->checkForUpdates();
        // Escape has to arrive while a step runs; in a window at rest it would have nothing to
        // cancel.
        QTRY_VERIFY(window->check()->isRunning());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(window->check()->state(), UpdateCheck::State::Cancelled);
    }

    // A service that goes away in the middle of a step ends it with the reason.
    void serviceGoneEndsTheStep()
    {
        m_packageKit->script.holdRefresh = true;
        auto updater = startedUpdater();
        QTRY_VERIFY(updater->canCheckForUpdates());
        updater->checkForUpdates();
        UpdateWindow *window = updater->window();
        QTRY_COMPARE(window->findChild<QProgressBar *>(u"updateProgress"_s)->value(), 40);
        m_packageKit.reset();
        QTRY_COMPARE(window->check()->state(), UpdateCheck::State::Failed);
        QCOMPARE(shown(window, "updateText"), u"The package service stopped."_s);
    }

    // At launch: quiet when there is nothing new, one notice when there is, and a click on it
    // opens the window with the update.
    void backgroundCheckTellsOnlyAnUpdate()
    {
        // Earlier tests may have left notices in the shared log, so the counts below are taken
        // relative to this one.
        const qsizetype before = m_bus->notifyCalls().size();
        {
            auto updater = startedUpdater();
            updater->checkForUpdatesInBackground(); // sent before the start has answered
            // Four calls mean that the list has been asked for as well. The short wait after it
            // gives an unwanted notice time to arrive before its absence is checked.
            QTRY_COMPARE(m_packageKit->calls.size(), 4);
            QTest::qWait(100);
            QCOMPARE(m_bus->notifyCalls().size(), before);
            QVERIFY(!updater->window());
        }
        m_packageKit->script.updates = {updateId};
        // The first updater's refresh is in this log, so the count is 1 here and has to be 2 at
        // the end.
        const qsizetype refreshes = m_packageKit->calls.count(u"RefreshCache false"_s);
        auto updater = startedUpdater();
        updater->checkForUpdatesInBackground();
        QTRY_COMPARE(m_bus->notifyCalls().size(), before + 1);
        const QString notice = m_bus->notifyCalls().constLast();
        QVERIFY2(notice.contains(ed(u"\"%1 0.2.0 is available\""_s)), qPrintable(notice));
        QVERIFY2(notice.contains(u"[\"default\", \"Show\"]"_s), qPrintable(notice));
        QVERIFY(!updater->window());

        QDBusMessage click = QDBusMessage::createMethodCall(u"org.freedesktop.Notifications"_s,
                                                            u"/org/freedesktop/Notifications"_s,
                                                            u"org.freedesktop.DBus.Mock"_s, u"EmitSignal"_s);
        // The mock takes the interface, the signal, its D-Bus signature and the arguments; "us" is
        // an unsigned number and a string. The id assumes that the service numbers notices from 1
        // upwards: with two notices before this one, the click names 3.
        click << u"org.freedesktop.Notifications"_s << u"ActionInvoked"_s << u"us"_s
              << QVariantList{QVariant::fromValue(uint(before + 1)), u"default"_s};
        // The notifier learns the notice's id from the service's answer, which may come after
        // the service has logged the call: the click is made until it is taken.
        const QDeadlineTimer deadline(30'000);
        // The window may not exist yet, so it is tested for before its visibility. The loop can
        // also end at the deadline, which is why the same condition is verified after it.
        while (!(updater->window() && updater->window()->isVisible()) && !deadline.hasExpired()) {
            QCOMPARE(m_bus->bus().call(click).type(), QDBusMessage::ReplyMessage);
            QTest::qWait(100);
        }
        QVERIFY(updater->window() && updater->window()->isVisible());
        QCOMPARE(shown(updater->window(), "updateHeadline"), ed(u"%1 0.2.0 is available"_s));
        QCOMPARE(m_packageKit->calls.count(u"RefreshCache false"_s), refreshes + 1); // the same check
    }
};

// Makes the QApplication that initTestCase() reaches through qApp, then runs the slots in the
// order of their declaration. The .moc include below is needed because the Q_OBJECT class is
// declared in a source file.
QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
