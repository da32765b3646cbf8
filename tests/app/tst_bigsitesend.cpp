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
    // Longest a user waits for a send's answer on a site this size, start-up work included.
    static constexpr int answeredWithinMs = 60'000 + 3 * sanitizerProcessMarginMs;

    ApiClient::SiteHome m_home;

    bool indexLists(const QByteArray &title) const
    {
        QFile index(m_home.publicFolder() + u"/index.html"_s);
        return index.open(QIODevice::ReadOnly) && index.readAll().contains(title);
    }

    // How many of the site's records hold a post of that title.
    int postsTitled(const QByteArray &title) const
    {
        const QDir articles(m_home.articles());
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
        const QString articles = m_home.articles() + u'/';
        const QString publicFolder = m_home.publicFolder() + u'/';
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
            QVERIFY(QDir().mkpath(publicFolder + id)); // as the post's composition makes it
        }
    }

    static QByteArray articleBody(const QByteArray &title)
    {
        return ApiClient::multipart("b", {{"title", {}, title}, {"content", {}, "The harbour lights came on at dusk."}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(QStringLiteral(VORLET_BINARY_DIR "/bin/vorlet")));
        m_home.make("Harbour");
        if (!QTest::currentTestFailed())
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
        const qint64 node = m_home.start(app);
        QVERIFY(node);

        QTcpSocket send;
        send.connectToHost(QHostAddress::LocalHost, quint16(m_home.port));
        QVERIFY(send.waitForConnected(5000));
        const QByteArray body = articleBody(title);
        send.write(ApiClient::requestHead("POST", "/v0/vorlets/my/" + m_home.site.toLatin1() + "/articles",
                                          "multipart/form-data; boundary=b", body.size())
                   + body);
        QVERIFY(send.waitForBytesWritten(5000));
        QElapsedTimer sent;
        sent.start();
        QByteArray answer;
        if (signalAfterMs < 0) {
            answer = ApiClient::readAnswer(send, answeredWithinMs);
            qInfo("answered %.1f s after the send", double(sent.elapsed()) / 1000);
            QVERIFY2(answer.contains(" 200 "), QByteArray(answer + '\n' + m_home.logTail()).constData());
        } else {
            QTest::qWait(signalAfterMs);
        }
        m_home.end(app, node, SIGTERM);
        answer += ApiClient::readAnswer(send, 1000);
        const bool answered = answer.contains(" 200 ");

        // The next start: an answered post is on the index, and so is one stored before the end;
        // a send cut before it stored the post is sent again.
        QProcess next;
        const qint64 nextNode = m_home.start(next);
        QVERIFY(nextNode);
        const int stored = postsTitled(title);
        qInfo("answer: \"%s\", posts stored: %d", answer.left(answer.indexOf("\r\n")).constData(), stored);
        QVERIFY(stored == 1 || (stored == 0 && !answered));
        if (!stored) {
            const QByteArray again = ApiClient::request(m_home.port, "POST", "/v0/vorlets/my/" + m_home.site.toLatin1() + "/articles",
                                                        "multipart/form-data; boundary=b", articleBody(title),
                                                        answeredWithinMs);
            QVERIFY2(again.contains(" 200 "), QByteArray(again + '\n' + m_home.logTail()).constData());
            QCOMPARE(postsTitled(title), 1);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(indexLists(title), m_home.logTail().constData(), 60'000);
        m_home.end(next, nextNode, SIGTERM);
    }
};

QTEST_GUILESS_MAIN(TestBigSiteSend)
#include "tst_bigsitesend.moc"
