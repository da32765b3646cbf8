#pragma once

#include "apphome.h"
#include "offlinerepo.h"
#include "processmargin.h"
#include "processtable.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <tuple>

// The application started as a user would have it, in a home of its own with an offline node
// repository and (when asked) the local API on a free loopback port, and a client of that API.
namespace ApiClient {

inline const QByteArray passcode = "harbour-passcode";

inline int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

inline QProcessEnvironment environment(const QString &home)
{
    QProcessEnvironment env = appHomeEnvironment(home);
    env.insert(u"VORLET_RESOURCES_DIR"_s, QStringLiteral(VORLET_BINARY_DIR "/bin/resources"));
    return env;
}

inline QString library(const QString &home)
{
    return home + u"/Documents/Vorlet"_s;
}

// Makes the home: its runtime folder, the node's repository, the settings, and with an API port
// the API's passcode in the session's secret store. Gives whether all of it was made.
inline bool makeHome(const QString &home, int apiPort)
{
    QDir().mkpath(home + u"/run"_s);
    QFile::setPermissions(home + u"/run"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!OfflineRepo::prepare(home + u"/.local/share/Vorlet/Vorlet/ipfs"_s))
        return false;
    QDir().mkpath(home + u"/.config/Vorlet"_s);
    const QJsonObject settings{{u"VorletSettingsAPIEnabledKey"_s, apiPort != 0},
                               {u"VorletSettingsAPIPortKey"_s, QString::number(apiPort)},
                               {u"VorletSettingsAPIUsesPasscodeKey"_s, false}};
    QFile file(home + u"/.config/Vorlet/Vorlet.json"_s);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(settings).toJson()) < 0)
        return false;
    file.close();
    if (!apiPort)
        return true;
    QProcess store;
    store.start(u"secret-tool"_s, {u"store"_s, u"--label=Vorlet API passcode"_s, u"user"_s,
                                   u"VorletSettingsAPIPasscodeKey"_s, u"server"_s,
                                   qEnvironmentVariable("VORLET_KEYCHAIN_SERVICE", u"app.vorlet.Vorlet"_s), u"type"_s,
                                   u"base64"_s});
    if (!store.waitForStarted())
        return false;
    store.write(passcode.toBase64());
    store.closeWriteChannel();
    return store.waitForFinished(20'000) && store.exitCode() == 0;
}

// The application's log so far.
inline QByteArray logOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts the application, its output (a line for each record it reads, on a large site) going to
// the file `logPath` as fast as it writes it, and waits until its node is ready (and its API when
// on), or the time is up. Gives the node's pid, 0 when it did not come up.
inline qint64 start(QProcess &app, const QString &home, bool api, const QString &logPath)
{
    app.setProcessEnvironment(environment(home));
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.setStandardOutputFile(logPath, QIODevice::Append);
    app.start(QStringLiteral(VORLET_BINARY_DIR "/bin/vorlet"), {});
    if (!app.waitForStarted())
        return 0;
    const QDeadlineTimer ready(90'000);
    const auto until = [&](const QByteArray &marker) {
        while (!ready.hasExpired() && !logOf(logPath).contains(marker) && app.state() == QProcess::Running)
            QTest::qWait(100);
        return logOf(logPath).contains(marker);
    };
    if (!until("Daemon is ready") || (api && !until("API server started"))) {
        qWarning().noquote() << logOf(logPath).right(3000);
        return 0;
    }
    QList<qint64> node;
    while (!ready.hasExpired() && (node = ProcessTable::childrenOf(app.processId())).isEmpty())
        QTest::qWait(50);
    return node.isEmpty() ? 0 : node.constFirst();
}

inline QByteArray authorization()
{
    return "Authorization: Basic " + QByteArray("Vorlet:" + passcode).toBase64() + "\r\n";
}

inline QByteArray requestHead(const QByteArray &method, const QByteArray &path, const QByteArray &contentType,
                              qsizetype length)
{
    QByteArray head = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + authorization();
    if (!contentType.isEmpty())
        head += "Content-Type: " + contentType + "\r\n";
    return head + "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

// Reads the answer on `socket` until the server closes it or `ms` have passed.
inline QByteArray readAnswer(QTcpSocket &socket, int ms)
{
    QByteArray reply;
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        reply += socket.readAll();
    }
    return reply + socket.readAll();
}

// One request over loopback, answered within `ms`.
inline QByteArray request(int port, const QByteArray &method, const QByteArray &path, const QByteArray &contentType = {},
                          const QByteArray &body = {}, int ms = 60'000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(requestHead(method, path, contentType, body.size()) + body);
    return readAnswer(socket, ms);
}

// The JSON body of an answer.
inline QJsonObject answerObject(const QByteArray &answer)
{
    return QJsonDocument::fromJson(answer.mid(answer.indexOf("\r\n\r\n") + 4)).object();
}

// A multipart form of (name, file name, data) parts; a part without a file name is a field.
inline QByteArray multipart(const QByteArray &boundary, const QList<std::tuple<QByteArray, QByteArray, QByteArray>> &parts)
{
    QByteArray body;
    for (const auto &[name, fileName, data] : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + '"';
        if (!fileName.isEmpty())
            body += "; filename=\"" + fileName + "\"\r\nContent-Type: application/octet-stream";
        body += "\r\n\r\n" + data + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

// Makes an own site through the API; gives its id, empty when that failed.
inline QString createSite(int port, const QByteArray &name)
{
    const QByteArray created =
        request(port, "POST", "/v0/vorlets/my", "multipart/form-data; boundary=b", multipart("b", {{"name", {}, name}}));
    return created.contains(" 200 ") ? answerObject(created).value(u"description"_s).toString() : QString();
}

} // namespace ApiClient

namespace ApiClient {

// A home with the local API on and one own site made through it, where a test starts and ends
// the application as often as it needs, each start with a log of its own.
class SiteHome final
{
public:
    // Longest a signalled application may take to end: its exit deadline (4.5 s), a margin, and
    // in a sanitizer build the leak check at its exit.
    static constexpr int endsWithinMs = 5000 + sanitizerProcessMarginMs;

    QTemporaryDir home;
    int port = 0;
    QString site;

    QString library() const { return ApiClient::library(home.path()); }
    QString articles() const { return library() + u"/My/"_s + site + u"/Articles"_s; }
    QString publicFolder() const { return library() + u"/Public/"_s + site; }
    QByteArray log() const { return logOf(m_log); }
    QByteArray logTail() const { return log().right(3000); }

    // Makes the home and, in a first run of the application, the site.
    void make(const QByteArray &name)
    {
        port = freePort();
        QVERIFY(makeHome(home.path(), port));
        QProcess app;
        const qint64 node = start(app);
        QVERIFY(node);
        site = createSite(port, name);
        QVERIFY(!site.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(publicFolder() + u"/index.html"_s), 30'000);
        QVERIFY(waitSettled());
        end(app, node, SIGTERM);
    }

    // Starts the application; gives its node's pid.
    qint64 start(QProcess &app)
    {
        m_log = home.filePath(u"app-%1.log"_s.arg(++m_starts));
        return ApiClient::start(app, home.path(), true, m_log);
    }

    // Signals the application; after SIGTERM it ends by itself in time, neither crashed nor
    // aborted. Its node ends with it.
    void end(QProcess &app, qint64 node, int signal)
    {
        ::kill(pid_t(app.processId()), signal);
        QVERIFY2(app.waitForFinished(endsWithinMs), logTail().constData());
        if (signal == SIGTERM) {
            QVERIFY2(app.exitStatus() == QProcess::NormalExit, logTail().constData());
            QVERIFY2(app.exitCode() == 0 || app.exitCode() == 128 + SIGTERM, logTail().constData());
        }
        QTRY_VERIFY2_WITH_TIMEOUT(!ProcessTable::isRunning(node), "the node outlived the application", 10'000);
    }

    // Waits until no build of the site is under way (nor one cut off before, being done again)
    // for half a second.
    bool waitSettled() const
    {
        const QDeadlineTimer deadline(60'000);
        while (!deadline.hasExpired()) {
            bool quiet = true;
            for (int i = 0; i < 5 && quiet; ++i) {
                quiet = !logOf(library() + u"/My/"_s + site + u"/buildProblem.json"_s).contains("\"unfinished\"");
                QTest::qWait(100);
            }
            if (quiet)
                return true;
        }
        return false;
    }

private:
    QString m_log; // of the application started last
    int m_starts = 0;
};

} // namespace ApiClient
