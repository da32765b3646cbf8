#include "writerfixture.h"

#include <model/jsoncoder.h>
#include <writer/draftmodel.h>
#include <writer/writerstore.h>

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Writer;

// A window that only counts what the registry asks of it.
struct FakeWindow final : WriterWindowHandle
{
    explicit FakeWindow(QStringList &log, DraftModel *draft) : m_log(log), m_draft(draft->idString()) { log.append(u"open "_s + m_draft); }
    ~FakeWindow() override { m_log.append(u"release "_s + m_draft); }
    void raiseAndActivate() override { m_log.append(u"raise "_s + m_draft); }
    void close() override { m_log.append(u"close "_s + m_draft); }
    QStringList &m_log;
    QString m_draft;
};

class TestWriterStore final : public QObject
{
    Q_OBJECT

private:
    static void install(WriterStore &store, QStringList &log)
    {
        store.setWindowFactory([&log](DraftModel *draft) { return std::make_unique<FakeWindow>(log, draft); });
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void oneWindowPerDraft()
    {
        SiteFixture fixture;
        QStringList log; // outlives the store, whose windows write into it
        WriterStore store;
        install(store, log);
        MyArticleModel *article = fixture.addArticle(u"Ridge"_s, 3, u"Text"_s);
        QVERIFY(store.editArticle(*article));
        auto *draft = qobject_cast<DraftModel *>(article->draft());
        QVERIFY(draft);
        const QString id = draft->idString();
        QCOMPARE(store.windowCount(), 1);
        QCOMPARE(draft->initialContentSHA256(), draft->contentSHA256());

        // Unsaved edits become the new baseline on a second open, which raises the first window.
        draft->setContent(u"Edited"_s);
        QVERIFY(store.editArticle(*article));
        QCOMPARE(article->draft(), draft);
        QCOMPARE(store.windowCount(), 1);
        QCOMPARE(draft->initialContentSHA256(), draft->contentSHA256());
        QCOMPARE(log, (QStringList{u"open "_s + id, u"raise "_s + id}));

        store.closeWriter(draft->id());
        QCOMPARE(store.windowCount(), 0);
        QVERIFY(store.editArticle(*article)); // the same draft in a new window
        QCOMPARE(article->draft(), draft);
        QCOMPARE(log.mid(2), (QStringList{u"close "_s + id, u"release "_s + id, u"open "_s + id}));
    }

    // Quitting lets the open windows go while the application still lives: a window left to the
    // program's end would outlive the web profiles its pages belong to.
    void windowsGoWhenTheApplicationQuits()
    {
        SiteFixture fixture;
        QStringList log; // outlives the store, whose windows write into it
        WriterStore store;
        install(store, log);
        MyArticleModel *article = fixture.addArticle(u"Quit"_s, 3, u"Text"_s);
        QVERIFY(store.editArticle(*article));
        const QString id = qobject_cast<DraftModel *>(article->draft())->idString();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        QCOMPARE(store.windowCount(), 0);
        QCOMPARE(log, (QStringList{u"open "_s + id, u"release "_s + id}));
    }

    void creationFailureOpensNothing()
    {
        SiteFixture fixture;
        QStringList log; // outlives the store, whose windows write into it
        WriterStore store;
        install(store, log);
        MyArticleModel *article = fixture.addArticle(u"Gone"_s, 3);
        QVERIFY(QDir(article->publicBasePath()).removeRecursively());
        QVERIFY(!store.editArticle(*article));
        QVERIFY(!article->draft());
        QCOMPARE(store.windowCount(), 0);
        QVERIFY(log.isEmpty());
    }

    // Drafts made before the cut-over take the post's tags; a new draft never does.
    void tagCutOver_data()
    {
        QTest::addColumn<qint64>("created");
        QTest::addColumn<bool>("postHasTags");
        QTest::addColumn<bool>("takes");
        QTest::newRow("second-before") << qint64(1693292399) << true << true;
        QTest::newRow("at-cut-over") << qint64(1693292400) << true << false;
        QTest::newRow("post-without-tags") << qint64(1693292399) << false << false;
    }
    void tagCutOver()
    {
        QFETCH(qint64, created);
        QFETCH(bool, postHasTags);
        QFETCH(bool, takes);
        QCOMPARE(WriterStore::takesPostTags(QDateTime::fromSecsSinceEpoch(created, Qt::UTC), postHasTags), takes);
    }

    void newDraftKeepsItsTags()
    {
        SiteFixture fixture;
        QStringList log; // outlives the store, whose windows write into it
        WriterStore store;
        install(store, log);
        MyArticleModel *article = fixture.addArticle(u"Fresh"_s, 3);
        DraftModel *draft = *DraftModel::createFromArticle(*article);
        article->setDraft(draft);
        const std::unique_ptr<DraftModel> owner(draft);
        draft->setTags({{u"mine"_s, u"Mine"_s}});
        article->update([](MyArticleFields &f) { f.tags = StringMap{{u"walks"_s, u"Walks"_s}}; });
        QVERIFY(store.editArticle(*article));
        QCOMPARE(draft->tags(), (StringMap{{u"mine"_s, u"Mine"_s}}));
    }
};

QTEST_MAIN(TestWriterStore)
#include "tst_writerstore.moc"
