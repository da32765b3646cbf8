#include "debuglinecapture.h"
#include "librarysandbox.h"

#include <publish/myarticlelifecycle.h>

#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletrecord.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Publish;

using OptionalFlag = std::optional<bool>;
Q_DECLARE_METATYPE(OptionalFlag)

static std::unique_ptr<MyVorletModel> makeSite()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto site = std::make_unique<MyVorletModel>(
        newMyVorletRecord(QUuid::createUuid(), u"Notes"_s, {}, u"k51x"_s, now, now, std::nullopt, u"plain"_s));
    QDir().mkpath(site->articlesPath());
    return site;
}

static MyArticleModel *article(const QString &title, int createdDay, std::optional<int> pinnedDay)
{
    MyArticleRecord record;
    record.article.id = QUuid::createUuid();
    record.article.title = title;
    record.article.created = QDateTime(QDate(2024, 1, createdDay), QTime(12, 0), Qt::UTC);
    if (pinnedDay)
        record.own.pinned = QDateTime(QDate(2024, 2, *pinnedDay), QTime(12, 0), Qt::UTC);
    return new MyArticleModel(record);
}

// An HTTP proxy on 127.0.0.1 that only notes which hosts the program asked to reach and then
// hangs up, so a fetch from a public gateway leaves the machine for nowhere.
class RecordingProxy final : public QObject
{
public:
    RecordingProxy()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray line = socket->readLine().trimmed(); // "CONNECT host:443 HTTP/1.1"
                    m_targets.append(line.split(' ').value(1));
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, m_server.serverPort()));
    }
    ~RecordingProxy() override { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
    QByteArrayList targets() const { return m_targets; }

private:
    QTcpServer m_server;
    QByteArrayList m_targets;
};

class TestMyArticleLifecycle final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void composeMakesThePublicFolderOnly()
    {
        LibrarySandbox library;
        auto site = makeSite();
        Result<MyArticleModel *> made = composeMyArticle(*site, u"T"_s, u"C"_s, std::nullopt, std::nullopt,
                                                         QDateTime::currentDateTimeUtc());
        QVERIFY(made);
        std::unique_ptr<MyArticleModel> composed(*made);
        QCOMPARE(composed->fields().link, u'/' + composed->idString() + u'/');
        QVERIFY(QFileInfo(composed->publicBasePath()).isDir());
        QVERIFY(!QFile::exists(composed->path()));
        QCOMPARE(composed->fields().articleType, std::optional<ArticleType>(ArticleType::Blog));
    }

    // The site's switch "Prewarm new post on public gateways" decides whether a new article is
    // fetched from the preferred gateway; a record that lacks it counts as switched on.
    void prewarmFollowsTheSiteSwitch_data()
    {
        QTest::addColumn<OptionalFlag>("prewarmNewPost");
        QTest::addColumn<bool>("fetched");
        QTest::newRow("on") << OptionalFlag(true) << true;
        QTest::newRow("absent") << OptionalFlag() << true;
        QTest::newRow("off") << OptionalFlag(false) << false;
    }

    void prewarmFollowsTheSiteSwitch()
    {
        QFETCH(OptionalFlag, prewarmNewPost);
        QFETCH(bool, fetched);
        auto site = makeSite();
        site->update([&](MyVorletRecord &record) { record.prewarmNewPost = prewarmNewPost; });
        std::unique_ptr<MyArticleModel> post(article(u"New"_s, 3, std::nullopt));
        post->setVorlet(site.get());
        RecordingProxy proxy;
        DebugLineCapture lines;
        QCoro::waitFor(prewarmArticle(post.get()));
        QCOMPARE(lines.hasPrefix(u"About to prewarm Notes post: https://"_s), fetched);
        QCOMPARE(!proxy.targets().isEmpty(), fetched);
        if (!fetched) {
            QTest::qWait(50); // nothing follows in the background either
            QVERIFY(lines.lines().isEmpty());
            QVERIFY(proxy.targets().isEmpty());
        }
    }

    void pinnedFirstThenNewest()
    {
        const QStringList expected{u"pinned-late"_s, u"pinned-early"_s, u"new"_s, u"old"_s};
        QList<MyArticleModel *> list{article(u"old"_s, 1, std::nullopt), article(u"pinned-early"_s, 2, 1),
                                     article(u"new"_s, 20, std::nullopt), article(u"pinned-late"_s, 3, 5)};
        sortMyArticles(list);
        QStringList titles;
        for (const MyArticleModel *a : list)
            titles << a->title();
        QCOMPARE(titles, expected);
        qDeleteAll(list);
    }

    void equalPinDatesKeepTheirOrder()
    {
        QList<MyArticleModel *> list{article(u"first"_s, 1, 3), article(u"second"_s, 9, 3)};
        sortMyArticles(list);
        QCOMPARE(list[0]->title(), u"first"_s);
        QVERIFY(!isOrderedBefore(list[1], list[0]));
        qDeleteAll(list);
    }

    void toggleSavesBuildsAndKeepsLineEnds()
    {
        LibrarySandbox library;
        auto site = makeSite();
        std::unique_ptr<MyArticleModel> post(article(u"Todo"_s, 1, std::nullopt));
        post->setVorlet(site.get());
        post->updateArticle([](ArticleFields &f) { f.content = u"- [ ] a\r\n- [ ] b\r\n"_s; });
        QVERIFY(saveMyArticle(*post).has_value());

        QSignalSpy posted(&NotificationCenter::instance(), &NotificationCenter::posted);
        int builds = 0;
        DebugLineCapture lines;
        toggleToDo(post.get(), u"todo-item-2"_s, [&builds](MyArticleModel *) -> QCoro::Task<Result<>> {
            ++builds;
            co_return Result<>{};
        });
        QCOMPARE(post->content(), u"- [ ] a\r\n- [x] b\r\n"_s);
        QVERIFY(lines.has(u"TODO item toggled and saved for Todo"_s));
        QTRY_COMPARE(posted.size(), 1);
        QCOMPARE(posted[0][0].toString(), NotificationName::loadArticle);
        QCOMPARE(builds, 1);
        const Result<MyArticleRecord> stored = loadMyArticleRecord(post->path());
        QVERIFY(stored);
        QCOMPARE(stored->article.content, u"- [ ] a\r\n- [x] b\r\n"_s);

        toggleToDo(post.get(), u"todo-item-3"_s);
        QVERIFY(lines.has(u"TODO item not found for Todo"_s));
        toggleToDo(post.get(), u"todo-item-x"_s);
        QCOMPARE(lines.lines().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestMyArticleLifecycle)
#include "tst_myarticlelifecycle.moc"
