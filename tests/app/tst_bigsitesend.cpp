#include "apiclient.h"
#include "processmargin.h"

#include <model/jsoncoder.h>
#include <model/myarticlerecord.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimeZone>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

// A post sent through the local API to a site of ten thousand posts, right after the start: the
// send is answered in a user's time, a SIGTERM at any moment of it ends the application without
// a crash, and after the next start the site's index lists the post, unless the send was
// answered as cut, when sending it again puts it there.
class TestBigSiteSend final : public QObject
{
    Q_OBJECT

private:
    static constexpr int posts = 10'000;
    // The signal's end: the exit deadline and a margin, and a sanitizer build's leak check.
    static constexpr int endsWithinMs = 5000 + sanitizerProcessMarginMs;
    // Longest a user waits for a send's answer on a site this size, start-up work included.
    static constexpr int answeredWithinMs = 60'000 + 3 * sanitizerProcessMarginMs;

    QTemporaryDir m_home;
    int m_port = 0;
    QString m_site;
    QString m_log; // of the application started last
    int m_starts = 0;

    QString publicIndex() const { return ApiClient::library(m_home.path()) + u"/Public/"_s + m_site + u"/index.html"_s; }

    bool indexLists(const QByteArray &title) const
    {
        QFile index(publicIndex());
        return index.open(QIODevice::ReadOnly) && index.readAll().contains(title);
    }

    // How many of the site's records hold a post of that title.
    int postsTitled(const QByteArray &title) const
    {
        const QDir articles(ApiClient::library(m_home.path()) + u"/My/"_s + m_site + u"/Articles"_s);
        int found = 0;
        for (const QString &name : articles.entryList({u"*.json"_s}, QDir::Files)) {
            QFile record(articles.filePath(name));
            if (record.open(QIODevice::ReadOnly) && record.readAll().contains(QByteArray('"' + title + '"')))
                ++found;
        }
        return found;
    }

    // The site's posts as the store writes their records, none of them built yet.
    void writePosts()
    {
        const QString articles = ApiClient::library(m_home.path()) + u"/My/"_s + m_site + u"/Articles/"_s;
        const QDateTime first(QDate(2019, 1, 1), QTime(8, 0), QTimeZone::utc());
        for (int i = 0; i < posts; ++i) {
            Vorlet::Model::MyArticleRecord record;
            record.article.id = QUuid::createUuid();
            record.article.title = u"Tide table %1"_s.arg(i);
            record.article.content = u"High water at %1:%2, low water six hours later."_s.arg(i % 24).arg(i % 60);
            record.article.created = first.addSecs(qint64(i) * 3600);
            const QString id = Vorlet::Model::JSONCoder::encodeUuid(record.article.id);
            record.own.link = u'/' + id + u'/';
            record.own.tags = Vorlet::Model::StringMap{{u"tides"_s, u"tides"_s}};
            QVERIFY(Vorlet::Model::saveMyArticleRecord(record, articles + id + u".json"_s));
        }
    }

    // Starts the application with a log of its own; gives its node's pid.
    qint64 start(QProcess &app)
    {
        m_log = m_home.filePath(u"app-%1.log"_s.arg(++m_starts));
        return ApiClient::start(app, m_home.path(), true, m_log);
    }
    QByteArray logTail() const { return ApiClient::logOf(m_log).right(3000); }

    static QByteArray articleBody(const QByteArray &title)
    {
        return ApiClient::multipart("b", {{"title", {}, title}, {"content", {}, "The harbour lights came on at dusk."}});
    }

    // Signals the application and checks it ends by itself in time, neither crashed nor
    // aborted, its node with it.
    void signalAndExpectAnEnd(QProcess &app, qint64 node)
    {
        QElapsedTimer took;
        took.start();
        ::kill(pid_t(app.processId()), SIGTERM);
        const bool ended = app.waitForFinished(endsWithinMs);
        QVERIFY2(ended, logTail().constData());
        QVERIFY2(app.exitStatus() == QProcess::NormalExit, logTail().constData());
        QVERIFY2(app.exitCode() == 0 || app.exitCode() == 128 + SIGTERM, logTail().constData());
        qInfo("ended with %d %.1f s after the signal", app.exitCode(), double(took.elapsed()) / 1000);
        QTRY_VERIFY2_WITH_TIMEOUT(!ProcessTable::isRunning(node), "the node outlived the application", 10'000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(QStringLiteral(VORLET_BINARY_DIR "/bin/vorlet")));
        m_port = ApiClient::freePort();
        QVERIFY(ApiClient::makeHome(m_home.path(), m_port));
        QProcess app;
        const qint64 node = start(app);
        QVERIFY(node);
        m_site = ApiClient::createSite(m_port, "Harbour");
        QVERIFY(!m_site.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(publicIndex()), 30'000);
        QTest::qWait(1000); // the site's own work after its creation
        signalAndExpectAnEnd(app, node);
        writePosts();
    }


    void sendThenSignal_data()
    {
        QTest::addColumn<int>("signalAfterMs"); // after the send; -1: once it is answered
        QTest::newRow("answered") << -1;
        QTest::newRow("150-ms") << 150;
        QTest::newRow("220-ms") << 220;
        QTest::newRow("300-ms") << 300;
    }
    void sendThenSignal()
    {
        QFETCH(int, signalAfterMs);
        const QByteArray title = "Harbour lights " + QByteArray(QTest::currentDataTag());
        QProcess app;
        const qint64 node = start(app);
        QVERIFY(node);

        QTcpSocket send;
        send.connectToHost(QHostAddress::LocalHost, quint16(m_port));
        QVERIFY(send.waitForConnected(5000));
        const QByteArray body = articleBody(title);
        send.write(ApiClient::requestHead("POST", "/v0/vorlets/my/" + m_site.toLatin1() + "/articles",
                                          "multipart/form-data; boundary=b", body.size())
                   + body);
        QVERIFY(send.waitForBytesWritten(5000));
        QElapsedTimer sent;
        sent.start();
        QByteArray answer;
        if (signalAfterMs < 0) {
            answer = ApiClient::readAnswer(send, answeredWithinMs);
            qInfo("answered %.1f s after the send", double(sent.elapsed()) / 1000);
            QVERIFY2(answer.contains(" 200 "), QByteArray(answer + '\n' + logTail()).constData());
        } else {
            QTest::qWait(signalAfterMs);
        }
        signalAndExpectAnEnd(app, node);
        answer += ApiClient::readAnswer(send, 1000);
        const bool answered = answer.contains(" 200 ");

        // The next start: an answered post is on the index, and so is one stored before the end;
        // a send cut before it stored the post is sent again.
        QProcess next;
        const qint64 nextNode = start(next);
        QVERIFY(nextNode);
        const int stored = postsTitled(title);
        qInfo("answer: \"%s\", posts stored: %d", answer.left(answer.indexOf("\r\n")).constData(), stored);
        QVERIFY(stored == 1 || (stored == 0 && !answered));
        if (!stored) {
            const QByteArray again = ApiClient::request(m_port, "POST", "/v0/vorlets/my/" + m_site.toLatin1() + "/articles",
                                                        "multipart/form-data; boundary=b", articleBody(title),
                                                        answeredWithinMs);
            QVERIFY2(again.contains(" 200 "), QByteArray(again + '\n' + logTail()).constData());
            QCOMPARE(postsTitled(title), 1);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(indexLists(title), logTail().constData(), 60'000);
        signalAndExpectAnEnd(next, nextNode);
    }
};

QTEST_GUILESS_MAIN(TestBigSiteSend)
#include "tst_bigsitesend.moc"
