/*
 * The node interface is served by two routes. Keys and adds run the bundled executable as a
 * separate process, which blocks the calling thread until the command ends, while runAPICommand()
 * posts to the running daemon over HTTP and yields to the event loop as it waits. Both meet in one
 * repository, the one at IPFSCommand::repoPath(). start() has to succeed before API calls are
 * made, since it launches the daemon and stores the port they use.
 */
#pragma once

// The real bundled node, driven from the test: its command line run in place and its HTTP API
// called directly. The daemon is started and stopped by the test itself. (The backup tests use
// it; publishing itself is tested through the node actor.)

#include <ipfsnode/nodefixture.h>

#include <publish/publishingnode.h>

#include <ipfs/ipfscommand.h>
#include <platform/keychainhelper.h>

#include <QCoroNetworkReply>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

class CommandLineNode final : public Vorlet::Publish::PublishingNode
{
public:
    // Sets the repository up on three ports the system hands out (so that tests running side by
    // side never share one) and starts the daemon; true once it is ready.
    bool start()
    {
        using Vorlet::Ipfs::IPFSCommand;
        // The node dials no peer off this machine.
        if (!QFileInfo::exists(IPFSCommand::repoPath() + QStringLiteral("/config"))
            && (run({QStringLiteral("init")}) != 0
                || run({QStringLiteral("config"), QStringLiteral("Bootstrap"), QStringLiteral("[]"), QStringLiteral("--json")}) != 0)) {
            qWarning("node init failed");
            return false;
        }
        // All three ports are requested in one call, and a 0 among them counts as a port that
        // could not be had.
        const QList<int> ports = NodeFixture::freePorts(3);
        if (ports.contains(0))
            return false;
        const auto swarm = quint16(ports[0]);
        const auto api = quint16(ports[1]);
        const auto gateway = quint16(ports[2]);
        // The ports are written on every start, also to a repository that already exists, whereas
        // init and the Bootstrap setting run only when there is no config file. This comes before
        // the launch because the daemon reads its configuration as it starts.
        for (const IPFSCommand &command : {IPFSCommand::updateSwarmPort(swarm), IPFSCommand::updateAPIPort(api),
                                           IPFSCommand::updateGatewayPort(gateway)})
            if (run(command.arguments) != 0) {
                qWarning() << "node configuration failed:" << command.arguments;
                return false;
            }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the daemon at the repository that was configured above.
        environment.insert(QStringLiteral("IPFS_PATH"), IPFSCommand::repoPath());
        m_daemon.setProcessEnvironment(environment);
        NodeFixture::endWithThisProcess(m_daemon);
        // Without an executable the program name is empty, so QProcess fails to start, the loop
        // below is skipped and start() returns false with a warning.
        m_daemon.start(IPFSCommand::executablePath().value_or(QString()), {QStringLiteral("daemon")});
        m_daemon.waitForStarted(5000);
        QByteArray output;
        const QDeadlineTimer deadline(20'000);
        // The wait ends on the ready line, after 20 s, or when the daemon exits. Output is
        // accumulated because the line may arrive split over two reads.
        while (!output.contains("Daemon is ready") && !deadline.hasExpired() && m_daemon.state() == QProcess::Running) {
            m_daemon.waitForReadyRead(200);
            output += m_daemon.readAllStandardOutput();
        }
        m_apiPort = api;
        if (!output.contains("Daemon is ready"))
            qWarning() << "node not ready:" << output << m_daemon.readAllStandardError() << m_daemon.errorString();
        return output.contains("Daemon is ready");
    }
    ~CommandLineNode() override { stop(); }

    // Stops the daemon, also while something (a task never finished) still holds this node.
    void stop()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        // The daemon gets 5 s to end by itself before it is killed, then up to 2 s more so that
        // the killed process is gone when stop() returns.
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000))
            m_daemon.kill();
        m_daemon.waitForFinished(2000);
    }

    QCoro::Task<Vorlet::Result<bool>> checkKeyExists(QString keyName) override
    {
        const auto result = Vorlet::Ipfs::IPFSCommand({QStringLiteral("key"), QStringLiteral("list")}).run();
        if (!result)
            co_return Vorlet::fail(result.error());
        // Whole lines are compared, so a key named "SITE" is not found in a list that holds only
        // "SITE-KEY".
        co_return QString::fromUtf8(result->out).split(u'\n').contains(keyName);
    }
    QCoro::Task<Vorlet::Result<>> importKeyFromKeychain(QString keyName, QString) override
    {
        // The helper gets runForKeychain as a callback, through which it runs node commands.
        co_return Vorlet::KeychainHelper::shared().importKeyFromKeychain(keyName, &CommandLineNode::runForKeychain);
    }
    QCoro::Task<Vorlet::Result<QString>> addDirectory(QString folder) override
    {
        // With --quieter the command prints only the hash of the root folder, so the trimmed
        // output is the CID itself.
        co_return output({QStringLiteral("add"), QStringLiteral("-r"), folder, QStringLiteral("--cid-version=1"),
                          QStringLiteral("--quieter")});
    }
    QCoro::Task<Vorlet::Result<QByteArray>> runAPICommand(QString path, Vorlet::Publish::ApiArguments arguments,
                                                          int timeoutSeconds) override
    {
        // A POST with an empty body that says so (Content-Length: 0), as the node's server wants.
        QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v0/%2").arg(m_apiPort).arg(path));
        QUrlQuery query;
        // QUrlQuery expects values that are already encoded. "/ipfs/a&b" goes in as
        // "%2Fipfs%2Fa%26b"; left raw, the "&" would start a new parameter.
        for (const auto &[key, value] : arguments)
            query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
        url.setQuery(query);
        QNetworkRequest request(url);
        // Qt counts in milliseconds: 30 s becomes 30000.
        request.setTransferTimeout(timeoutSeconds * 1000);
        // Qt's default agent starts with "Mozilla", which the node takes for a browser.
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vorlet"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        // The caller owns a posted reply, so the unique_ptr deletes it on both ways out of the
        // coroutine.
        std::unique_ptr<QNetworkReply> reply(co_await m_network.post(request, QByteArray()));
        // Read before the error check, because on a failure the body goes into the error's detail.
        const QByteArray body = reply->readAll();
        if (reply->error() != QNetworkReply::NoError)
            co_return Vorlet::fail(Vorlet::VorletError::IPFSAPIError, Vorlet::ErrorCode::Node,
                                   QStringLiteral("node API call failed"), path + QStringLiteral(": ") + QString::fromUtf8(body));
        co_return body;
    }
    QCoro::Task<Vorlet::Result<QString>> generateKey(QString keyName) override
    {
        co_return output({QStringLiteral("key"), QStringLiteral("gen"), keyName});
    }
    QCoro::Task<> removeKey(QString keyName) override
    {
        // The exit status is dropped: the return type has no room for a failure.
        run({QStringLiteral("key"), QStringLiteral("rm"), keyName});
        co_return;
    }
    QCoro::Task<Vorlet::Result<>> exportKeyToKeychain(QString keyName) override
    {
        co_return Vorlet::KeychainHelper::shared().exportKeyToKeychain(keyName, &CommandLineNode::runForKeychain);
    }

private:
    static int run(const QStringList &arguments)
    {
        // Gives the exit status, or -1 when the command could not be run or got no result, so
        // callers need only compare with 0.
        const auto result = Vorlet::Ipfs::IPFSCommand(arguments).run(std::chrono::seconds(30));
        return result ? result->status : -1;
    }
    // Adapts run() to the callback type. A command that could not be run arrives as the value -1,
    // not as an error.
    static Vorlet::Result<int> runForKeychain(const QStringList &arguments) { return run(arguments); }
    static Vorlet::Result<QString> output(const QStringList &arguments)
    {
        const auto result = Vorlet::Ipfs::IPFSCommand(arguments).run(std::chrono::seconds(60));
        // The detail takes the command's error output if it ran, otherwise the error of the
        // attempt to run it.
        if (!result || result->status != 0)
            return Vorlet::fail(Vorlet::VorletError::IPFSError, Vorlet::ErrorCode::Node, QStringLiteral("node command failed"),
                                arguments.join(u' ') + QStringLiteral(": ") + (result ? QString::fromUtf8(result->err) : result.error().detail));
        return QString::fromUtf8(result->out).trimmed();
    }

    QProcess m_daemon;
    // Stays 0 until start() has launched the daemon.
    quint16 m_apiPort = 0;
    QNetworkAccessManager m_network;
};
