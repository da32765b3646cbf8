// The settings window's API tab: what is enabled when, the passcode made on the first switch-on
// and kept in the secret store, the reveal button, and an emptied passcode that keeps the stored
// one. With VORLET_SCREENSHOT_DIR set the tab is photographed (tests/app/apipane-screenshots.sh).

#include <api/apisettings.h>
#include <app/appsettingsview.h>
#include <app/librarylocation.h>
#include <app/vorletsettingsapiview.h>
#include <app/vorletsettingsapiviewmodel.h>
#include <platform/jsonsettings.h>
#include <platform/keychainhelper.h>
#include <views/apppalette.h>

#include <QApplication>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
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
        const QString scheme = qEnvironmentVariable("VORLET_COLOR_SCHEME", u"light"_s);
        QVERIFY(window.grab().toImage().save(folder + u'/' + name + u'-' + scheme + u".png"_s));
    }

    static QLineEdit *field(QWidget &pane, int index) { return pane.findChildren<QLineEdit *>().value(index); }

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
};

QTEST_MAIN(TestSettingsAPIView)
#include "tst_settingsapiview.moc"
