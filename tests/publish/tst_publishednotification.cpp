/*
 * Checks the notice shown after a site is published, first as plain data and then as the call that
 * reaches a mock notification service. publishedNotification builds the texts, and
 * sendPublishedNotification passes them to a notifier tied to the mock's bus.
 */
#include "mocknotificationservice.h"

#include <editionrun.h>
#include <model/ipfsgateway.h>
#include <publish/publishednotification.h>

#include <QCoroTask>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

class TestPublishedNotification final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void content()
    {
        QTemporaryDir dir;
        const QString avatar = dir.filePath(u"avatar.png"_s);
        QFile file(avatar);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // These three bytes are no real image: the path is passed on because the file exists,
        // without decoding it.
        file.write("png");
        file.close();
        const Vorlet::DesktopNotification notice =
            Vorlet::Publish::publishedNotification(u"5c1e-ab"_s, u"Notes"_s, avatar, u"bafy123"_s);
        QCOMPARE(notice.title, u"Notes: Vorlet Published"_s);
        QCOMPARE(notice.subtitle, u"CID: bafy123"_s);
        // The site id is turned to upper case for the identifier: 5c1e-ab becomes 5C1E-AB.
        QCOMPARE(notice.identifier, u"5C1E-AB"_s);
        QVERIFY(notice.body.isEmpty());
        QCOMPARE(notice.imagePath, avatar);
        QVERIFY(Vorlet::Publish::publishedNotification(u"x"_s, u"Notes"_s, dir.filePath(u"none.png"_s),
                                                       u"c"_s).imagePath.isEmpty());
    }

    // Each edition's notice carries its own name.
    void titleNamesTheEdition()
    {
        // In another edition the test hands its own name to EditionRun and takes over that
        // verdict; the comparison below runs only as Tindrel. Renaming the function means changing
        // this text too.
        if (!Vorlet::Model::IPFSGateways::isTindrelEdition()) {
            QVERIFY(EditionRun::passesAsTindrel(u"titleNamesTheEdition"_s));
            return;
        }
        QCOMPARE(Vorlet::Publish::publishedNotification(u"x"_s, u"Notes"_s, QString(), u"c"_s).title,
                 u"Notes: Tindrel Published"_s);
    }

    void postedWithoutAvatar()
    {
        MockNotificationService service;
        QVERIFY(service.isReady());
        Vorlet::DesktopNotifier notifier(service.bus());
        QCoro::waitFor(Vorlet::Publish::sendPublishedNotification(u"ID"_s, u"Notes"_s, u"/nowhere/avatar.png"_s,
                                                                  u"bafy123"_s, &notifier));
        // The call arrives over the bus, so it is polled for.
        QTRY_COMPARE(service.notifyCalls().size(), 1);
        const QString call = service.notifyCalls().constFirst();
        // Argument order of the desktop Notify call: application, replaced id (0 for a new
        // notice), icon, summary, body. The subtitle travels as the body.
        QVERIFY2(call.startsWith(u"\"Vorlet\" 0 \"\" \"Notes: Vorlet Published\" \"CID: bafy123\""_s), qPrintable(call));
        QVERIFY(!call.contains(u"image-path"_s));
    }
};

QTEST_GUILESS_MAIN(TestPublishedNotification)
#include "tst_publishednotification.moc"
