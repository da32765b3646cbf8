#include "apiclient.h"
#include "processmargin.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

// The application as the desktop ends it: a signal or a quit ends it within a few seconds
// whatever its node or a client of its local API does, an upload cut by the end leaves nothing
// behind, and the node never outlives it, not even when it is killed.
class TestQuitting final : public QObject
{
    Q_OBJECT

private:
    // Longest a signalled application may take to end: its exit deadline (4.5 s) and a margin,
    // and in a sanitizer build the leak check at its exit.
    static constexpr int endsWithinMs = 5000 + sanitizerProcessMarginMs;

    std::unique_ptr<QTemporaryDir> m_home;
    int m_apiPort = 0;

    QString library() const { return ApiClient::library(m_home->path()); }

    // A fresh home with an offline node repository, and the local API on a free port when asked.
    void makeHome(bool api)
    {
        m_home = std::make_unique<QTemporaryDir>();
        m_apiPort = api ? ApiClient::freePort() : 0;
        QVERIFY(ApiClient::makeHome(m_home->path(), m_apiPort));
    }

    // Starts the application and waits for its node (and its API when on); gives the node's pid.
    qint64 start(QProcess &app)
    {
        return ApiClient::start(app, m_home->path(), m_apiPort != 0, m_home->filePath(u"app.log"_s));
    }

    QByteArray logTail() const { return ApiClient::logOf(m_home->filePath(u"app.log"_s)).right(3000); }

    static QByteArray authorization() { return ApiClient::authorization(); }

    QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &contentType = {},
                       const QByteArray &body = {})
    {
        return ApiClient::request(m_apiPort, method, path, contentType, body);
    }

    // Every entry under `folder`, relative to it.
    static QStringList entriesUnder(const QString &folder)
    {
        QStringList found;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(QDir(folder).relativeFilePath(it.next()));
        found.sort();
        return found;
    }

    // Sends the signal and checks the application ends in time, its node with it.
    void signalAndExpectTheEnd(QProcess &app, qint64 node, int signal)
    {
        QElapsedTimer took;
        took.start();
        ::kill(pid_t(app.processId()), signal);
        const bool ended = app.waitForFinished(endsWithinMs);
        QVERIFY2(ended, qPrintable(u"the application still runs %1 s after the signal\n"_s.arg(endsWithinMs / 1000)
                                   + QString::fromUtf8(logTail())));
        qInfo("ended %.1f s after the signal", double(took.elapsed()) / 1000);
        ::kill(pid_t(node), SIGCONT); // a node the test froze must be able to end
        QTRY_VERIFY2_WITH_TIMEOUT(!ProcessTable::isRunning(node), "the node outlived the application", 10'000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(QFile::exists(QStringLiteral(VORLET_BINARY_DIR "/bin/vorlet"))); }

    void signalEndsTheApplication_data()
    {
        QTest::addColumn<bool>("api");
        QTest::addColumn<bool>("nodeAnswers");
        QTest::newRow("api-off") << false << true;
        QTest::newRow("api-on-with-clients") << true << true;
        QTest::newRow("node-does-not-answer") << false << false;
    }
    void signalEndsTheApplication()
    {
        QFETCH(bool, api);
        QFETCH(bool, nodeAnswers);
        makeHome(api);
        QProcess app;
        const qint64 node = start(app);
        QVERIFY(node);
        QList<std::shared_ptr<QTcpSocket>> clients;
        if (api) {
            // One kept open after its answer, one that sends half its head, one half its body.
            for (const QByteArray &sent : QList<QByteArray>{
                     "GET /v0/ping HTTP/1.1\r\nHost: 127.0.0.1\r\n" + authorization() + "\r\n",
                  "GET /v0/vorlets/my HTTP/1.1\r\nHo"_ba,
                  "POST /v0/vorlets/my HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n" + authorization()
                      + "Content-Type: multipart/form-data; boundary=b\r\n\r\n--b\r\n"}) {
                auto client = std::make_shared<QTcpSocket>();
                client->connectToHost(QHostAddress::LocalHost, quint16(m_apiPort));
                QVERIFY(client->waitForConnected(5000));
                client->write(sent);
                QVERIFY(client->waitForBytesWritten(5000));
                clients.append(client);
            }
            QTest::qWait(300);
        }
        if (!nodeAnswers)
            ::kill(pid_t(node), SIGSTOP);
        signalAndExpectTheEnd(app, node, SIGTERM);
    }

    // An article sent through the API whose work is under way when the application is told to
    // end: the end does not wait for it, and nothing the work began stays in the library; the
    // work rolls back, or was done just before. Where the node does not answer, the work waits
    // there and cannot roll back in time: what it began is removed at the end.
    void cutUploadLeavesNothing_data()
    {
        QTest::addColumn<bool>("nodeAnswers");
        QTest::addColumn<int>("megabytes");
        QTest::newRow("work-under-way") << true << 160;
        QTest::newRow("node-does-not-answer") << false << 8;
    }
    void cutUploadLeavesNothing()
    {
        QFETCH(bool, nodeAnswers);
        QFETCH(int, megabytes);
        makeHome(true);
        QProcess app;
        const qint64 node = start(app);
        QVERIFY(node);
        const QByteArray created = request("POST", "/v0/vorlets/my", "multipart/form-data; boundary=b",
                                           ApiClient::multipart("b", {{"name", {}, "Harbour"}}));
        QVERIFY2(created.contains(" 200 "), created.constData());
        const QString site = QJsonDocument::fromJson(created.mid(created.indexOf("\r\n\r\n") + 4))
                                 .object()
                                 .value(u"description"_s)
                                 .toString();
        QVERIFY(!site.isEmpty());
        const QString publicFolder = library() + u"/Public/"_s + site;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(publicFolder + u"/index.html"_s), 30'000);
        QTest::qWait(1000); // the site's own work after its creation is done

        const QStringList before = entriesUnder(library());
        if (!nodeAnswers)
            ::kill(pid_t(node), SIGSTOP);
        QTcpSocket upload;
        upload.connectToHost(QHostAddress::LocalHost, quint16(m_apiPort));
        QVERIFY(upload.waitForConnected(5000));
        const QByteArray body = ApiClient::multipart("b", {{"title", {}, "Boats"}, {"content", {}, "At dawn."},
                                                {"attachment", "boats.bin", QByteArray(qsizetype(megabytes) << 20, 'x')}});
        upload.write("POST /v0/vorlets/my/" + site.toLatin1() + "/articles HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     + authorization() + "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: "
                     + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QVERIFY(upload.waitForBytesWritten(30'000));
        while (upload.bytesToWrite() > 0)
            QVERIFY(upload.waitForBytesWritten(30'000));
        // The work has begun once the new files are being put together.
        const QRegularExpression staging(u"^\\..*\\.sending$"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!entriesUnder(publicFolder).filter(staging).isEmpty(), 30'000);

        signalAndExpectTheEnd(app, node, SIGTERM);
        // No draft, no folder being filled, no empty folder of the article: as before the upload,
        // unless the article was done before the end came.
        const QStringList after = entriesUnder(library());
        const QRegularExpression record(u"^My/[^/]+/Articles/[^/]+\\.json$"_s);
        if (nodeAnswers && after.filter(record).size() > before.filter(record).size()) {
            qInfo("the article was done before the end");
            QCOMPARE(after.filter(staging), QStringList());
            QCOMPARE(after.filter(QRegularExpression(u"/Drafts/"_s)), QStringList());
            return;
        }
        QCOMPARE(after, before);
    }

    // A signal while an alert waits for the user (the library's disk is away at the start): the
    // alert goes, and the application ends at once, not at the last guard's deadline, saying by
    // its status that it ended without an answer.
    void signalWithAnAlertOpenEndsAtOnce()
    {
        makeHome(false);
        {
            QFile file(m_home->path() + u"/.config/Vorlet/Vorlet.json"_s);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
            settings.insert(u"VorletSettingsLibraryLocationKey"_s, QString(m_home->path() + u"/unplugged-disk"_s));
            file.resize(0);
            file.write(QJsonDocument(settings).toJson());
        }
        QProcess app;
        app.setProcessEnvironment(ApiClient::environment(m_home->path()));
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(VORLET_BINARY_DIR "/bin/vorlet"), {});
        QVERIFY(app.waitForStarted());
        QByteArray log;
        QDeadlineTimer ready(90'000);
        while (!ready.hasExpired() && !((log += app.readAll()).contains("Daemon is ready") && log.contains("asking what to do")))
            app.waitForReadyRead(200);
        QVERIFY2(!ready.hasExpired(), log.right(3000).constData());
        QTest::qWait(300); // the alert's own loop runs
        QElapsedTimer took;
        took.start();
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY2(app.waitForFinished(endsWithinMs), app.readAll().right(3000).constData());
        qInfo("ended %.1f s after the signal", double(took.elapsed()) / 1000);
        QVERIFY2(took.elapsed() < 3000, qPrintable(QString::fromUtf8(app.readAll().right(3000))));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 128 + SIGTERM);
    }

    // However the application ends, its node does not run on: killed, it takes the node along.
    void nodeEndsWithAKilledApplication()
    {
        makeHome(false);
        QProcess app;
        const qint64 node = start(app);
        QVERIFY(node);
        ::kill(pid_t(app.processId()), SIGKILL);
        QVERIFY(app.waitForFinished(5000));
        QTRY_VERIFY2_WITH_TIMEOUT(!ProcessTable::isRunning(node), "the node outlived the application", 10'000);
    }
};

QTEST_GUILESS_MAIN(TestQuitting)
#include "tst_quitting.moc"
