#include <app/quitalertdialog.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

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
            for (QAbstractButton *b : box->buttons())
                if (b->text() == button)
                    b->click();
        });
        QCOMPARE(Vorlet::Publish::runQuitAlert(), answer);
        QCOMPARE(seenText, u"There are unfinished publish processes running, please wait a few more seconds."_s);
        QCOMPARE(seenIcon, QMessageBox::Critical);
        seenButtons.sort();
        QCOMPARE(seenButtons, (QStringList{u"Quit Anyway"_s, u"Wait"_s}));
    }
};

QTEST_MAIN(TestQuitAlertDialog)
#include "tst_quitalertdialog.moc"
