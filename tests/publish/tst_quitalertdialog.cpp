/*
 * Opens the quit question as a real modal message box and answers it from timers, because the call
 * that shows it returns only once the box is closed. One test clicks each button and compares the
 * answer that comes back. The other lets a status manager ask the question while its reported work
 * ends, starts again and ends for good. In both, the timers have to be set before the blocking
 * call.
 */
#include <app/quitalertdialog.h>
#include <publish/vorletstatusmanager.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <QCoroTask>

#include <optional>

using namespace Qt::StringLiterals;
using Vorlet::Publish::QuitAlertAnswer;

Q_DECLARE_METATYPE(QuitAlertAnswer)

class TestQuitAlertDialog final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void buttons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QuitAlertAnswer>("answer");
        QTest::newRow("wait") << u"Wait"_s << QuitAlertAnswer::Wait;
        QTest::newRow("quit-anyway") << u"Quit Anyway"_s << QuitAlertAnswer::QuitAnyway;
    }

    void buttons()
    {
        QFETCH(QString, button);
        QFETCH(QuitAlertAnswer, answer);
        QString seenText;
        QStringList seenButtons;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            seenText = box->text();
            seenIcon = box->icon();
            for (QAbstractButton *b : box->buttons())
                seenButtons << b->text();
            // A second loop, so that every label has been collected before a click closes the box.
            for (QAbstractButton *b : box->buttons())
                if (b->text() == button)
                    b->click();
        });
        QCOMPARE(Vorlet::Publish::runQuitAlert(), answer);
        QCOMPARE(seenText, u"There are unfinished publish processes running, please wait a few more seconds."_s);
        QCOMPARE(seenIcon, QMessageBox::Question);
        // Sorted because the order of the buttons in the box is not what is tested.
        seenButtons.sort();
        QCOMPARE(seenButtons, (QStringList{u"Quit Anyway"_s, u"Wait"_s}));
    }

    // The work the question names ends while it is open: it closes itself and the quit goes on,
    // not at a moment between one piece of work and the next it hands on to.
    void closesItselfOnceTheWorkEnds()
    {
        Vorlet::Publish::VorletStatusManager manager;
        int busy = 1;
        int shutdowns = 0;
        // Empty until the manager replies, which keeps "no reply yet" apart from a reply of false.
        std::optional<bool> terminated;
        bool asked = false;
        Vorlet::Publish::VorletStatusManager::Hooks hooks;
        hooks.busySites = [&busy] { return busy; };
        hooks.shutdownNode = [&shutdowns]() -> QCoro::Task<> {
            ++shutdowns;
            co_return;
        };
        hooks.runAlert = [&manager] { return Vorlet::Publish::runQuitAlert(nullptr, &manager); };
        hooks.replyToTerminate = [&terminated](bool terminate) { terminated = terminate; };
        manager.setHooks(std::move(hooks));
        bool handedOn = false;
        QTimer::singleShot(50, this, [&] {
            asked = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
            busy = 0; // a send ends, and its render begins a moment later
            manager.updateStatus();
            QTimer::singleShot(100, this, [&] {
                busy = 1;
                manager.updateStatus();
            });
            // Work resumes 100 ms into the inner timeline, so this looks two settle times after
            // that. A close planned during the gap and not called off would have happened by now,
            // and handedOn would be false.
            QTimer::singleShot(100 + 2 * Vorlet::Publish::settleMilliseconds, this, [&] {
                handedOn = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
                busy = 0;
                manager.updateStatus();
            });
        });
        manager.requestTermination();
        QVERIFY(asked);
        QVERIFY(handedOn);
        QVERIFY(!QApplication::activeModalWidget());
        // Retried because the reply may come after requestTermination() has returned.
        QTRY_COMPARE(terminated, std::optional<bool>(true));
        QCOMPARE(shutdowns, 1);
    }
};

QTEST_MAIN(TestQuitAlertDialog)
#include "tst_quitalertdialog.moc"
