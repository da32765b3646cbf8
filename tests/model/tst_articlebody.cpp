// The text of a post asked for on another thread while the post's own thread drops it again
// and again: every read gives the whole text, never an empty or half-cleared one.

#include "modeltestsupport.h"

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/urlutils.h>

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

class TestArticleBody final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ModelTestSupport::setUpTestCase(); }

    void textReadOnAnotherThreadWhileItIsDropped()
    {
        using namespace std::chrono_literals;
        QTemporaryDir library;
        QDir(library.path()).mkpath(u"Vorlet"_s);
        // The guard below takes the key out again even when a failed QVERIFY returns early, so the
        // temporary folder's path does not stay in the settings.
        QSettings().setValue(QString::fromLatin1(URLUtils::libraryLocationKey), library.path());
        const auto forget = qScopeGuard([] { QSettings().remove(QString::fromLatin1(URLUtils::libraryLocationKey)); });
        const QDateTime now = QDateTime::currentDateTimeUtc();
        MyVorletModel site(newMyVorletRecord(QUuid::createUuid(), u"Notes"_s, {}, u"k51x"_s, now, now, std::nullopt, u"Plain"_s));
        QVERIFY(QDir().mkpath(site.articlesPath()));

        MyArticleRecord stored = ModelTestSupport::sampleArticleRecord(QUuid::createUuid().toString(), u"Walk"_s,
                                                                       ArticleType::Blog);
        stored.article.content = QString(4000, u'w'); // long enough to be its own block of memory
        stored.own.contentRendered = u"<p>"_s + stored.article.content + u"</p>"_s;
        const QString path = site.articlesPath() + u'/' + JSONCoder::encodeUuid(stored.article.id) + u".json"_s;
        QVERIFY(saveMyArticleRecord(stored, path));
        // The record is read back from its file, so later comparisons are against what loading
        // gives, and a difference made by saving alone does not count as a wrong read.
        stored = loadMyArticleRecord(path).value();
        MyArticleModel post(stored, MyArticleModel::Body::InRecord);
        post.setVorlet(&site);
        // With a keep time of zero the drop is due as soon as the event loop runs, which makes
        // thousands of drops fit into the test. The setting is static and shared by all posts,
        // hence the guard that puts 30 seconds back.
        MyArticleModel::setBodyKeepTime(0ms);
        const auto restore = qScopeGuard([] { MyArticleModel::setBodyKeepTime(30s); });

        // Both threads touch these, so they are atomic. The reader counts mismatches instead of
        // using QCOMPARE, which on failure would return only from the lambda.
        std::atomic<bool> stop = false;
        std::atomic<int> reads = 0;
        std::atomic<int> wrong = 0;
        std::unique_ptr<QThread> reader(QThread::create([&] {
            while (!stop.load()) {
                if (post.content() != stored.article.content)
                    ++wrong;
                if (post.record() != stored)
                    ++wrong;
                ++reads;
            }
        }));
        reader->start();
        // The own thread asks for the text, which schedules its drop, and lets the drop run.
        int drops = 0;
        // The loop wants 2000 drops and 2000 reads, whichever comes last. The deadline ends it on
        // a slow machine, and the checks after the loop then report the count reached.
        QDeadlineTimer deadline(20s);
        while ((drops < 2000 || reads.load() < 2000) && !deadline.hasExpired()) {
            QCOMPARE(post.content(), stored.article.content);
            // The state is sampled on both sides of processEvents(), so a drop counts only when
            // the text was loaded before and gone after. A turn that leaves it loaded adds
            // nothing.
            const bool loaded = post.isBodyLoaded();
            QCoreApplication::processEvents();
            if (loaded && !post.isBodyLoaded())
                ++drops;
        }
        // The flag goes up before the wait, since the reader loops until it sees it. The counters
        // are judged after the thread has ended, when they can no longer change.
        stop = true;
        QVERIFY(reader->wait(10'000));
        QCOMPARE(wrong.load(), 0);
        QVERIFY2(drops >= 2000, qPrintable(QString::number(drops)));
        QVERIFY2(reads.load() >= 2000, qPrintable(QString::number(reads.load())));
    }
};

QTEST_GUILESS_MAIN(TestArticleBody)
#include "tst_articlebody.moc"
