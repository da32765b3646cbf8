// The settings window's API tab: what is enabled when, the passcode made on the first switch-on
// and kept in the secret store, the reveal button, and an emptied passcode that keeps the stored
// one. With VORLET_SCREENSHOT_DIR set the tab is photographed (tests/app/apipane-screenshots.sh).

#include "store/librarystoreservices.h"
#include <api/apiruntime.h>
#include <api/apisettings.h>
#include <api/vorletapihelper.h>
#include <app/appsettingsview.h>
#include <app/composeservices.h>
#include <app/librarylocation.h>
#include <app/vorletsettingsapiview.h>
#include <app/vorletsettingsapiviewmodel.h>
#include <platform/jsonsettings.h>
#include <platform/keychainhelper.h>
#include <publish/ipfspublishingnode.h>
#include <store/storeservices.h>
#include <store/vorletstore.h>
#include <views/widgets/apppalette.h>

#include <QApplication>

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using Api::ApiSettings;

static QString account()
{
    return QString::fromLatin1(ApiSettings::passcodeAccount);
}

class TestSettingsAPIView final : public QObject
{
    Q_OBJECT

private:
    static void save(QWidget &window, const QString &name)
    {
        const QString folder = qEnvironmentVariable("VORLET_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        QTest::qWait(100); // a label that just changed is laid out
        const QString scheme = qEnvironmentVariable("VORLET_COLOR_SCHEME", u"light"_s);
        QVERIFY(window.grab().toImage().save(folder + u'/' + name + u'-' + scheme + u".png"_s));
    }

    static QLineEdit *field(QWidget &pane, int index) { return pane.findChildren<QLineEdit *>().value(index); }

    // The text typed over the field's content in one edit, as a paste makes it.
    static void paste(QLineEdit *edit, const QString &text)
    {
        QApplication::clipboard()->setText(text);
        edit->selectAll();
        QTest::keySequence(edit, QKeySequence::Paste);
        QCOMPARE(edit->text(), text);
    }

    static QString shownError(QWidget &pane)
    {
        const QLabel *label = pane.findChild<QLabel *>(u"apiError"_s);
        return label && label->isVisible() ? label->text() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        installSettingsFormat();
        Views::AppPalette::apply(*qApp);
    }

    void init()
    {
        QSettings().remove(QString::fromLatin1(ApiSettings::enabledKey));
        QSettings().remove(QString::fromLatin1(ApiSettings::portKey));
        QVERIFY(KeychainHelper::shared().remove(account()).has_value());
    }

    void switchOnMakesAPasscode()
    {
        App::LibraryLocation location({});
        auto *pane = new App::VorletSettingsAPIView(nullptr);
        App::AppSettingsView settings(location, pane);
        settings.findChild<QTabWidget *>()->setCurrentWidget(pane);
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        QSignalSpy changed(&pane->model(), &App::VorletSettingsAPIViewModel::changed);
        QVERIFY(changed.wait());

        // Off: only the switch can be used; authentication is shown as always required.
        auto *enable = pane->findChildren<QCheckBox *>().value(0);
        auto *authentication = pane->findChildren<QCheckBox *>().value(1);
        QVERIFY(enable->isEnabled());
        QVERIFY(authentication->isChecked());
        QVERIFY(!authentication->isEnabled());
        for (QLineEdit *edit : pane->findChildren<QLineEdit *>())
            QVERIFY(!edit->isEnabled());
        QCOMPARE(field(*pane, 0)->text(), u"8086"_s);
        save(settings, u"api-off"_s);

        enable->click();
        QTRY_VERIFY(!pane->model().apiPasscode().isEmpty());
        const QString made = pane->model().apiPasscode();
        QVERIFY(made.size() >= 20);
        QTRY_COMPARE(KeychainHelper::shared().loadData(account()).value_or(QByteArray()), made.toUtf8());
        QVERIFY(QSettings().value(QString::fromLatin1(ApiSettings::enabledKey)).toBool());
        QLineEdit *passcode = field(*pane, 2);
        QVERIFY(passcode->isEnabled());
        QCOMPARE(passcode->echoMode(), QLineEdit::Password);
        save(settings, u"api-on"_s);

        // The eye shows the passcode and hides it again.
        auto *reveal = pane->findChildren<QToolButton *>().value(1);
        reveal->click();
        QCOMPARE(passcode->echoMode(), QLineEdit::Normal);
        QCOMPARE(passcode->text(), made);
        save(settings, u"api-passcode-shown"_s);
        reveal->click();
        QCOMPARE(passcode->echoMode(), QLineEdit::Password);

        // Typing a port writes it at once.
        field(*pane, 0)->selectAll();
        QTest::keyClicks(field(*pane, 0), u"8087"_s);
        QCOMPARE(QSettings().value(QString::fromLatin1(ApiSettings::portKey)).toString(), u"8087"_s);

        // An emptied passcode keeps the stored one; it is back when the pane is shown again.
        passcode->selectAll();
        QTest::keyClick(passcode, Qt::Key_Backspace);
        QCOMPARE(pane->model().apiPasscode(), QString());
        QCOMPARE(KeychainHelper::shared().loadData(account()).value_or(QByteArray()), made.toUtf8());
        pane->model().load();
        QTRY_COMPARE(pane->model().apiPasscode(), made);
    }

    // The pane takes any port text and relaunches on it, but says when it is no port and when
    // the server could not listen on it; a port that works takes the words away.
    void portProblemsAreShown()
    {
        Store::VorletStore store(StoreTest::libraryStoreServices());
        Api::ApiRuntime api(store, App::composeSiteWorkHooks(store, Publish::IPFSPublishingNode::shared()));
        QTcpServer busy; // a port another program holds
        QVERIFY(busy.listen(QHostAddress::LocalHost));
        quint16 free = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            free = probe.serverPort();
        }
        QSettings().setValue(QString::fromLatin1(ApiSettings::enabledKey), true);
        QSettings().setValue(QString::fromLatin1(ApiSettings::portKey), QString::number(free));

        App::LibraryLocation location({});
        auto *pane = new App::VorletSettingsAPIView(&api.helper());
        App::AppSettingsView settings(location, pane);
        settings.findChild<QTabWidget *>()->setCurrentWidget(pane);
        settings.show();
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        QTRY_VERIFY(!pane->model().apiPasscode().isEmpty());
        QVERIFY(api.helper().waitForRelaunches());
        QTRY_VERIFY(api.helper().isRunning());
        QCOMPARE(shownError(*pane), QString());

        QLineEdit *port = field(*pane, 0);
        paste(port, u"abc99999"_s);
        QCOMPARE(QSettings().value(QString::fromLatin1(ApiSettings::portKey)).toString(), u"abc99999"_s);
        QCOMPARE(shownError(*pane),
                 u"\"abc99999\" is not a port: the API stays off until the port is a number from 1 to 65535."_s);
        QVERIFY(api.helper().waitForRelaunches());
        QVERIFY(!api.helper().isRunning());
        save(settings, u"api-port-invalid"_s);

        paste(port, QString::number(busy.serverPort()));
        QVERIFY(api.helper().waitForRelaunches());
        QTRY_VERIFY(shownError(*pane).startsWith(
            u"The API server could not listen on port %1."_s.arg(busy.serverPort())));
        QVERIFY(!api.helper().isRunning());
        save(settings, u"api-port-busy"_s);

        // Shown again later, the pane still knows the server is off.
        pane->model().load();
        QTRY_VERIFY(shownError(*pane).startsWith(u"The API server could not listen on port "_s));

        paste(port, QString::number(free));
        QVERIFY(api.helper().waitForRelaunches());
        QTRY_COMPARE(shownError(*pane), QString());
        QVERIFY(api.helper().waitForRelaunches()); // one asked for while the words went may still run
        QVERIFY(api.helper().isRunning());
        QCOMPARE(api.helper().port(), int(free));
        QSettings().setValue(QString::fromLatin1(ApiSettings::enabledKey), false);
        api.helper().relaunchServer();
        QVERIFY(api.helper().waitForRelaunches());
    }
};

QTEST_MAIN(TestSettingsAPIView)
#include "tst_settingsapiview.moc"
