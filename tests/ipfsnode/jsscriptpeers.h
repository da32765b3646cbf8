#pragma once

// JavaScript peers from a script run by node in the npm-libp2p folder of the build: one JSON
// command and one JSON answer per line. The script is copied there so that its imports find
// the packages. `launcher` runs node through another program (such as `ip netns exec NAME`).
//
//     JsScriptPeers js(u"autonat-peer.mjs"_s, VORLET_AUTONAT_SCRIPT);
//     if (!js.available()) QSKIP(...);
//     const QJsonObject started = js.ask({{u"op"_s, u"start"_s}, {u"count"_s, 2}});

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

class JsScriptPeers
{
public:
    JsScriptPeers(const QString &name, const QString &source, const QStringList &launcher = {})
    {
        const QString folder = QStringLiteral(VORLET_BINARY_DIR "/npm-libp2p");
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty() || !QFile::exists(folder + QStringLiteral("/.installed")))
            return;
        const QString script = folder + QLatin1Char('/') + name;
        // The scripts share their command loop, which lies beside them. Test programs running
        // side by side place the same files: each copy is renamed into place whole.
        const QString loop = QStringLiteral("/command-loop.mjs");
        if (!place(source, script) || !place(QFileInfo(source).path() + loop, folder + loop))
            return;
        m_process.setWorkingDirectory(folder);
        QStringList arguments = launcher.mid(1);
        arguments << node << script;
        if (launcher.isEmpty())
            m_process.start(node, {script});
        else
            m_process.start(launcher.first(), arguments);
        m_available = m_process.waitForStarted(10000);
    }
    ~JsScriptPeers()
    {
        if (m_process.state() != QProcess::Running)
            return;
        ask({{QStringLiteral("op"), QStringLiteral("stop")}}, 10000);
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    JsScriptPeers(const JsScriptPeers &) = delete;
    JsScriptPeers &operator=(const JsScriptPeers &) = delete;

    // False when node or the npm packages (tests/ipfsnode/npm-peers.sh) are not there.
    bool available() const { return m_available; }
    // The node process, for a test that stops and continues it (SIGSTOP, SIGCONT).
    qint64 processId() const { return m_process.processId(); }

    QJsonObject ask(const QJsonObject &command, int timeoutMs = 60000)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        QElapsedTimer waited;
        waited.start();
        while (!m_process.canReadLine() && waited.elapsed() < timeoutMs && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(200);
        if (!m_process.canReadLine())
            return {{QStringLiteral("ok"), false},
                    {QStringLiteral("error"),
                     QString(QStringLiteral("no answer: ") + QString::fromUtf8(m_process.readAllStandardError()))}};
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }

private:
    static bool place(const QString &from, const QString &to)
    {
        const QString copy = to + QStringLiteral(".%1").arg(QCoreApplication::applicationPid());
        QFile::remove(copy);
        return QFile::copy(from, copy) && std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(to).constData()) == 0;
    }

    QProcess m_process;
    bool m_available = false;
};

// An answer of the script that must say "ok", else the test fails with the script's error.
#define QVERIFY_OK(answer)                                                                       \
    do {                                                                                         \
        const QJsonObject answered = (answer);                                                   \
        QVERIFY2(answered[QStringLiteral("ok")].toBool(),                                        \
                 qPrintable(answered[QStringLiteral("error")].toString()));                      \
    } while (false)

// How the scripts name file contents: the SHA-256 of the bytes in hexadecimal.
inline QString sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
