#include "apiclient.h"

#include <QJsonArray>
#include <QTcpSocket>

#include <csignal>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

// Bursts of posts sent through the local API to the running application, one client after the
// other and four at once, with a rebuild of the site asked for in the middle: the application
// answers every post, stays up, lists each post once and puts each on the site's index. And a
// publish of the site that the end of the application cut off is done again at the next start.
class TestPostBurst final : public QObject
{
    Q_OBJECT

private:
    ApiClient::SiteHome m_home;
    int m_bursts = 0;

    QByteArray articlesPath() const { return "/v0/vorlets/my/" + m_home.site.toLatin1() + "/articles"; }

    // One request under way on a socket of its own.
    struct Call
    {
        std::unique_ptr<QTcpSocket> socket;
        QByteArray answer;
        QByteArray title; // empty: the rebuild
    };

    static std::unique_ptr<QTcpSocket> open(int port, const QByteArray &request)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket->waitForConnected(5000))
            socket->write(request);
        return socket;
    }

    Call post(const QByteArray &title) const
    {
        const QByteArray body = ApiClient::multipart(
            "b", {{"title", {}, title}, {"content", {}, "Sent in a burst: " + title}});
        return {open(m_home.port, ApiClient::requestHead("POST", articlesPath(), "multipart/form-data; boundary=b",
                                                         body.size()) + body),
                {}, title};
    }

    Call rebuild(int round) const
    {
        const QByteArray body = ApiClient::multipart("b", {{"about", {}, "Notes of round " + QByteArray::number(round)}});
        return {open(m_home.port, ApiClient::requestHead("POST", "/v0/vorlets/my/" + m_home.site.toLatin1(),
                                                         "multipart/form-data; boundary=b", body.size()) + body),
                {}, {}};
    }

    // How often each title is among the site's posts the API lists.
    QHash<QString, int> listedTitles() const
    {
        const QByteArray answer = ApiClient::request(m_home.port, "GET", articlesPath());
        const QJsonArray list = QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).array();
        QHash<QString, int> titles;
        for (const QJsonValue &article : list)
            ++titles[article.toObject().value(u"title"_s).toString()];
        return titles;
    }

    // On the site's index or one of its further pages.
    bool indexListsAll(const QList<QByteArray> &titles) const
    {
        QByteArray pages;
        const QDir folder(m_home.publicFolder());
        for (const QString &name : folder.entryList({u"index.html"_s, u"page*.html"_s}, QDir::Files)) {
            QFile page(folder.filePath(name));
            if (page.open(QIODevice::ReadOnly))
                pages += page.readAll();
        }
        return std::all_of(titles.begin(), titles.end(), [&](const QByteArray &title) {
            return pages.contains(QByteArray(title + '<')); // "post 1" is not "post 10"
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFile::exists(QStringLiteral(VORLET_BINARY_DIR "/bin/vorlet")));
        m_home.make("Burst");
    }

    void aBurstOfPosts_data()
    {
        QTest::addColumn<int>("clients");
        QTest::addColumn<int>("posts");
        QTest::newRow("one-client") << 1 << 30;
        QTest::newRow("four-clients") << 4 << 32;
    }
    void aBurstOfPosts()
    {
        QFETCH(int, clients);
        QFETCH(int, posts);
        const int burst = ++m_bursts;
        QProcess app;
        const qint64 node = m_home.start(app);
        QVERIFY(node);

        QList<QByteArray> titles;
        for (int i = 0; i < posts; ++i)
            titles << "Burst " + QByteArray::number(burst) + " post " + QByteArray::number(i);
        std::vector<Call> calls(static_cast<size_t>(clients));
        int next = 0;
        int answered = 0;
        bool rebuildAsked = false;
        QList<QByteArray> failures;
        for (Call &call : calls)
            call = post(titles.at(next++));
        const QDeadlineTimer deadline(300'000);
        while (answered < posts && !deadline.hasExpired() && app.state() == QProcess::Running) {
            QTest::qWait(20);
            for (Call &call : calls) {
                if (!call.socket)
                    continue;
                call.answer += call.socket->readAll();
                if (call.socket->state() != QAbstractSocket::UnconnectedState)
                    continue;
                if (!call.answer.startsWith("HTTP/1.1 200 "))
                    failures << (call.title.isEmpty() ? "rebuild" : call.title) + ": " + call.answer.left(200);
                if (!call.title.isEmpty())
                    ++answered;
                call = {};
                // The rebuild is asked for once a third of the posts are in, on the client's socket.
                if (!rebuildAsked && answered >= posts / 3) {
                    rebuildAsked = true;
                    call = rebuild(burst);
                } else if (next < posts) {
                    call = post(titles.at(next++));
                }
            }
        }
        qInfo("%d posts answered in %.1f s", answered, double(300'000 - deadline.remainingTime()) / 1000);
        QVERIFY2(app.state() == QProcess::Running, m_home.logTail().constData());
        QCOMPARE(answered, posts);
        QVERIFY2(failures.isEmpty(), failures.join('\n').constData());

        // Every post listed once, and all of them on the index once the work has settled.
        const QHash<QString, int> listed = listedTitles();
        for (const QByteArray &title : std::as_const(titles))
            QCOMPARE(listed.value(QString::fromUtf8(title)), 1);
        QVERIFY(m_home.waitSettled());
        QTRY_VERIFY2_WITH_TIMEOUT(indexListsAll(titles), m_home.logTail().constData(), 60'000);
        QVERIFY2(app.state() == QProcess::Running, m_home.logTail().constData());
        m_home.end(app, node, SIGTERM);
    }

    void aPublishCutOffIsDoneAgainAtTheStart()
    {
        // What a kill during the publish leaves: the site's record of a publish under way.
        const QString underway = m_home.library() + u"/My/"_s + m_home.site + u"/publishUnderway.json"_s;
        {
            QFile record(underway);
            QVERIFY(record.open(QIODevice::WriteOnly));
            record.write(R"({"at":"2026-01-01T00:00:00Z"})");
        }
        QProcess app;
        const qint64 node = m_home.start(app);
        QVERIFY(node);
        QTRY_VERIFY2_WITH_TIMEOUT(m_home.log().contains("Published vorlet"), m_home.logTail().constData(), 60'000);
        QVERIFY(m_home.log().contains("again: its last publish was cut off"));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(underway), 10'000);
        m_home.end(app, node, SIGTERM);
    }
};

QTEST_GUILESS_MAIN(TestPostBurst)
#include "tst_postburst.moc"
