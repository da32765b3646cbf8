/*
 * Checks the desktop notifier from both sides: what a notification service receives over D-Bus,
 * read from the mock's log on a private bus, and what the caller gets when there is no bus.
 */
#include "mocknotificationservice.h"

#include <platform/desktopnotifier.h>

#include <QCoroTask>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

class TestDesktopNotifier final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // failOnWarning() holds for one test function only, so it is set again before each. The
    // pattern matches every warning.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void noticeReachesTheService()
    {
        MockNotificationService service;
        QVERIFY(service.isReady());
        QTemporaryDir dir;
        const QString avatar = dir.filePath(u"avatar.png"_s);
        QImage image(4, 4, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(avatar));

        Vorlet::DesktopNotifier notifier(service.bus());
        const Vorlet::DesktopNotification notice{u"SITE-1"_s, u"Notes: Vorlet Published"_s,
                                                 u"CID: bafy123"_s, {}, avatar};
        QVERIFY(QCoro::waitFor(notifier.post(notice)));
        QVERIFY(QCoro::waitFor(notifier.post(notice)));
        // The third notice differs in three ways, each checked below: a new identifier, an image
        // file that does not exist, and a category.
        Vorlet::DesktopNotification other = notice;
        other.identifier = u"SITE-2"_s;
        other.imagePath = dir.filePath(u"missing.png"_s);
        other.category = u"VorletShowVorletNotification"_s;
        QVERIFY(QCoro::waitFor(notifier.send(other)));

        // The log is written by another process, so the count is polled rather than read once.
        QTRY_COMPARE(service.notifyCalls().size(), 3);
        const QStringList calls = service.notifyCalls();
        // The arguments follow the Notify signature: application name, ID of the notice to
        // replace, icon, summary, body, actions, hints. The 0 means that nothing is replaced; the
        // second call carries 1, the ID the mock gave the first notice.
        QVERIFY2(calls[0].startsWith(u"\"Vorlet\" 0 \"\" \"Notes: Vorlet Published\" \"CID: bafy123\" [] {"_s),
                 qPrintable(calls[0]));
        QVERIFY(calls[0].contains(u"\"image-path\": \"file://"_s));
        QVERIFY(!calls[0].contains(dir.path())); // the service is handed a copy
        QVERIFY(calls[0].contains(u"\"urgency\": 1"_s));
        // The same identifier replaces the first notice; another one is new and has no image.
        QVERIFY2(calls[1].startsWith(u"\"Vorlet\" 1 "_s), qPrintable(calls[1]));
        QVERIFY2(calls[2].startsWith(u"\"Vorlet\" 0 "_s), qPrintable(calls[2]));
        QVERIFY(!calls[2].contains(u"image-path"_s));
        // The kind of notice goes along, for the click; a notice without one sends none.
        QVERIFY2(calls[2].contains(u"\"x-vorlet-category\": \"VorletShowVorletNotification\""_s), qPrintable(calls[2]));
        QVERIFY(!calls[0].contains(u"x-vorlet-category"_s));
        // The original must still be there: the image is copied, not moved.
        QVERIFY(QFile::exists(avatar));
    }

    void unreachableServiceIsNoFailure()
    {
        // No connection of this name was ever opened, so the notifier holds an unconnected one.
        Vorlet::DesktopNotifier notifier(QDBusConnection(u"not-connected"_s));
        QVERIFY(!QCoro::waitFor(notifier.post({u"X"_s, u"t"_s, {}, {}, {}})));
        // send() says why.
        const Vorlet::Result<> sent = QCoro::waitFor(notifier.send({u"X"_s, u"t"_s, {}, {}, {}}));
        QVERIFY(!sent);
        QCOMPARE(sent.error().message, u"Not connected to D-Bus server"_s);
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktopnotifier.moc"
