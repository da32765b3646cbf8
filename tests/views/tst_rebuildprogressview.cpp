/*
 * Checks the rebuild progress view by feeding it a source made of lambdas and posting
 * article-built notifications to it. The source's first function gives the total and the second
 * the site being rebuilt. The view hears about finished articles through the shared notification
 * centre, not through the source, so the tests control the two sides separately. They then compare
 * the counter text, the bar, the title and the avatar with what the source and the posts should
 * produce.
 */
#include <views/rebuildprogressview.h>

#include <model/notificationcenter.h>
#include <model/notificationnames.h>

#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Views;

static void postBuilt(int times)
{
    for (int i = 0; i < times; ++i)
        Model::NotificationCenter::instance().post(Model::NotificationName::myArticleBuilt);
}

// The view as the sidebar shows it: inside the window that presents the sheet.
struct Sheet
{
    // The window is declared before the view, so it exists when the view is given it as parent. As
    // the parent it also deletes the view, which is why the view is a plain pointer.
    explicit Sheet(RebuildProgressSource source) : view(new RebuildProgressView(std::move(source), &window)) {}
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    QWidget window;
    RebuildProgressView *view;
};

class tst_RebuildProgressView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before every data row as well as every plain test, and turns any Qt warning into a
    // failure.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void counts_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("built");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<int>("bar");
        QTest::newRow("none-yet") << qint64(10) << 0 << u"0/10 items done"_s << 0;
        QTest::newRow("part-way") << qint64(10) << 4 << u"4/10 items done"_s << 40;
        // 2 of 3 is 66.67 percent, which the integer bar shows as 67.
        QTest::newRow("rounded") << qint64(3) << 2 << u"2/3 items done"_s << 67;
        // A total of zero or less has no meaningful percentage, so the bar stays at 0 while the
        // text still shows both raw numbers.
        QTest::newRow("site-without-articles") << qint64(0) << 0 << u"0/0 items done"_s << 0;
        QTest::newRow("built-without-total") << qint64(0) << 2 << u"2/0 items done"_s << 0;
        // 14 of 10 would be 140 percent: the bar stops at 100, but the counter text is not
        // clipped.
        QTest::newRow("more-than-total-stays-full") << qint64(10) << 14 << u"14/10 items done"_s << 100;
        QTest::newRow("negative-total") << qint64(-1) << 1 << u"1/-1 items done"_s << 0;
    }
    void counts()
    {
        QFETCH(qint64, total);
        QFETCH(int, built);
        QFETCH(QString, counter);
        QFETCH(int, bar);
        // The site function is left empty here, so the view has to cope with a source that only
        // knows a total.
        Sheet sheet({[total] { return total; }, {}});
        QVERIFY(sheet.show());
        RebuildProgressView &view = *sheet.view;
        postBuilt(built);
        // Nothing runs the event loop after the posts, so a notification posted on the view's own
        // thread must be counted by the time post returns.
        QCOMPARE(view.completed(), qint64(built));
        QCOMPARE(view.counterText(), counter);
        QCOMPARE(view.findChild<QProgressBar *>()->value(), bar);
        QVERIFY(view.progress() >= 0 && view.progress() <= 100);
    }

    // The total is the counter at the moment the view is shown; the rebuild counting it down
    // afterwards changes nothing, and builds before the view appeared are not lost either.
    void totalIsReadWhenShown()
    {
        // Captured by reference and declared before the sheet, so it outlives the view that reads
        // it.
        qint64 tasks = 0;
        Sheet sheet({[&tasks] { return tasks; }, {}});
        RebuildProgressView &view = *sheet.view;
        postBuilt(1);
        tasks = 8;
        QVERIFY(sheet.show());
        tasks = 3;
        postBuilt(1);
        // One build before showing and one after make 2, and 2 of the 8 tasks read on showing are
        // 25 percent. A total read again later would be 3.
        QCOMPARE(view.total(), qint64(8));
        QCOMPARE(view.counterText(), u"2/8 items done"_s);
        QCOMPARE(view.progress(), 25.0);
    }

    // Builds run on worker threads: each notification from there counts exactly once, on the
    // view's own thread; other notifications count not at all.
    void countsNotificationsFromWorkers()
    {
        Sheet sheet({[] { return qint64(20); }, {}});
        QVERIFY(sheet.show());
        RebuildProgressView &view = *sheet.view;
        std::unique_ptr<QThread> worker(QThread::create([] {
            postBuilt(5);
            Model::NotificationCenter::instance().post(Model::NotificationName::publishMyVorlet);
        }));
        worker->start();
        // Waiting blocks this thread without running its event loop, so what the worker hands over
        // to it is handled in the QTRY_COMPARE below.
        QVERIFY(worker->wait(5000));
        QTRY_COMPARE(view.completed(), qint64(5));
        // Gives a duplicate or the unrelated notification time to arrive, which the first
        // comparison alone could miss.
        QTest::qWait(20);
        QCOMPARE(view.completed(), qint64(5));
        QCOMPARE(view.counterText(), u"5/20 items done"_s);
    }

    void title_data()
    {
        QTest::addColumn<bool>("ownSite");
        QTest::addColumn<bool>("withAvatar");
        QTest::addColumn<QString>("title");
        QTest::newRow("own-site-with-avatar") << true << true << u"Rebuilding Field Notes"_s;
        QTest::newRow("own-site-without-avatar") << true << false << u"Rebuilding Field Notes"_s;
        QTest::newRow("followed-site-or-list") << false << false << u"Rebuilding"_s;
    }
    void title()
    {
        QFETCH(bool, ownSite);
        QFETCH(bool, withAvatar);
        QFETCH(QString, title);
        QImage picture;
        if (withAvatar) {
            picture = QImage(64, 64, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
        }
        // The return type is spelled out because the two return statements have different types.
        Sheet sheet({[] { return qint64(1); }, [&]() -> std::optional<RebuildingSite> {
                         if (!ownSite)
                             return std::nullopt;
                         return RebuildingSite{u"Field Notes"_s, {picture, u"FN"_s, QUuid::createUuid()}};
                     }});
        QVERIFY(sheet.show());
        RebuildProgressView &view = *sheet.view;
        QCOMPARE(view.titleText(), title);
        QCOMPARE(view.width(), 400);
        // An own site's label row: its picture, else its initials, in the 24-point icon.
        const auto *avatar = view.findChild<AvatarView *>();
        QVERIFY(avatar);
        // The avatar widget exists in both cases and is merely hidden when there is no own site.
        QCOMPARE(avatar->isVisible(), ownSite);
        QCOMPARE(avatar->look().side, 24.0);
        if (ownSite) {
            QCOMPARE(avatar->content().picture.isNull(), !withAvatar);
            QCOMPARE(avatar->content().initials, u"FN"_s);
        }
    }
};

QTEST_MAIN(tst_RebuildProgressView)
#include "tst_rebuildprogressview.moc"
