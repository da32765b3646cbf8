#pragma once

// A real node program in a temporary repository for tests: `init`, free loopback ports written
// with `config`, the daemon started and awaited on its readiness line, shut down on destruction.
//
//     NodeFixture node;
//     QVERIFY2(node.isReady(), qPrintable(node.errorString()));
//     auto added = node.run({u"add"_s, path, u"--quieter"_s});
//
// A test using it links Qt6::Network and depends on the `ipfsnode` target
// (add_dependencies(tst_<subsystem>_<type> ipfsnode)); VORLET_BINARY_DIR locates the program.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/prctl.h>

class NodeFixture
{
public:
    struct RunResult
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
        bool ok() const { return exitCode == 0; }
    };

    // With `startDaemon` false the repository is set up but no daemon runs. `initOptions` go to
    // `init` ("--algorithm=rsa" for an RSA identity).
    explicit NodeFixture(bool startDaemon = true, int readyTimeoutMs = 20000, const QStringList &initOptions = {})
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("cannot create a temporary folder");
            return;
        }
        const QList<int> ports = freePorts(3);
        m_apiPort = ports[0];
        m_gatewayPort = ports[1];
        m_swarmPort = ports[2];
        const QString address = QStringLiteral("/ip4/127.0.0.1/tcp/");
        const QString swarm = QStringLiteral("[\"/ip4/0.0.0.0/tcp/%1\", \"/ip6/::/tcp/%1\", "
                                             "\"/ip4/0.0.0.0/udp/%1/quic\", \"/ip6/::/udp/%1/quic\"]")
                                  .arg(m_swarmPort);
        const QList<QStringList> setup = {
            QStringList{QStringLiteral("init")} + initOptions,
            // The suite's nodes dial no peer off this machine, and ask no resolver off it for
            // ".eth" names (this port on loopback is closed: such lookups fail at once).
            {QStringLiteral("config"), QStringLiteral("Bootstrap"), QStringLiteral("[]"), QStringLiteral("--json")},
            {QStringLiteral("config"), QStringLiteral("DNS.Resolvers"),
             QStringLiteral("{\"eth.\": \"http://127.0.0.1:9/dns-query\"}"), QStringLiteral("--json")},
            {QStringLiteral("config"), QStringLiteral("Addresses.API"), address + QString::number(m_apiPort)},
            {QStringLiteral("config"), QStringLiteral("Addresses.Gateway"), address + QString::number(m_gatewayPort)},
            {QStringLiteral("config"), QStringLiteral("Addresses.Swarm"), swarm, QStringLiteral("--json")},
        };
        for (const QStringList &args : setup) {
            const RunResult result = run(args);
            if (!result.ok()) {
                m_error = args.join(u' ') + QStringLiteral(" failed: ") + QString::fromUtf8(result.err);
                return;
            }
        }
        m_initialized = true;
        if (startDaemon)
            this->startDaemon(readyTimeoutMs);
    }

    ~NodeFixture() { stopDaemon(); }

    NodeFixture(const NodeFixture &) = delete;
    NodeFixture &operator=(const NodeFixture &) = delete;

    // True once the repository is set up and, when asked for, the daemon has reported ready.
    bool isReady() const { return m_initialized && (m_wantDaemon ? m_ready : true); }
    QString errorString() const { return m_error; }

    int apiPort() const { return m_apiPort; }
    int gatewayPort() const { return m_gatewayPort; }
    int swarmPort() const { return m_swarmPort; }
    QString repoPath() const { return m_dir.path() + QStringLiteral("/repo"); }
    QString apiUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_apiPort); }
    QString gatewayUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_gatewayPort); }
    QProcess *daemonProcess() const { return m_daemon.get(); }
    QByteArray daemonOutput() const { return m_daemonOutput; }

    static QString executablePath()
    {
        const QString cpu = QSysInfo::currentCpuArchitecture();
        const QString arch = (cpu == QStringLiteral("arm64") || cpu == QStringLiteral("aarch64"))
                                 ? QStringLiteral("arm64")
                                 : QStringLiteral("amd64");
        return QStringLiteral(VORLET_BINARY_DIR "/bin/resources/ipfs-") + arch + QStringLiteral("-0.15.bin");
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("IPFS_PATH"), repoPath());
        return env;
    }

    // Runs the node's command line to completion in this repository.
    RunResult run(const QStringList &args, int timeoutMs = 120000) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(executablePath(), args);
        RunResult result;
        if (!process.waitForStarted(10000)) {
            result.err = process.errorString().toUtf8();
            return result;
        }
        process.closeWriteChannel();
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(5000);
            result.err = "timed out";
            return result;
        }
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return result;
    }

    // The peers a repository's node dials by itself ("Bootstrap", "Peering.Peers") that are not on
    // this machine: addresses on loopback and "localhost" pass, and those in the ranges a test
    // made of its own and named in VORLET_DIAL_ALLOW (network namespaces); any other host, name
    // or "/dnsaddr" is listed.
    static QStringList dialsOffMachine(const QJsonObject &config)
    {
        QStringList addresses;
        for (const QJsonValue &entry : config[QStringLiteral("Bootstrap")].toArray())
            addresses.append(entry.toString());
        for (const QJsonValue &peer : config[QStringLiteral("Peering")][QStringLiteral("Peers")].toArray())
            for (const QJsonValue &entry : peer[QStringLiteral("Addrs")].toArray())
                addresses.append(entry.toString());
        QStringList offMachine;
        for (const QString &address : addresses) {
            const QStringList parts = address.split(QLatin1Char('/'));
            const QString protocol = parts.value(1), host = parts.value(2);
            const bool ip = protocol == QStringLiteral("ip4") || protocol == QStringLiteral("ip6");
            const bool local = (ip && (QHostAddress(host).isLoopback() || inTestRanges(QHostAddress(host))))
                               || (protocol.startsWith(QStringLiteral("dns")) && protocol != QStringLiteral("dnsaddr")
                                   && host == QStringLiteral("localhost"));
            if (!local)
                offMachine.append(address);
        }
        return offMachine;
    }

    static bool inTestRanges(const QHostAddress &host)
    {
        const QString allowed = QString::fromLocal8Bit(qgetenv("VORLET_DIAL_ALLOW"));
        for (const QString &range : allowed.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
            const auto subnet = QHostAddress::parseSubnet(range);
            if (!subnet.first.isNull() && host.isInSubnet(subnet))
                return true;
        }
        return false;
    }

    // The repository's configuration as the node would read it at start.
    QJsonObject config() const
    {
        QFile file(repoPath() + QStringLiteral("/config"));
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }

    // Refuses to start a node that would dial off this machine: the suite's nodes stay on loopback.
    // The API and gateway ports were free when they were picked, but another test program may
    // bind one of them before the node does: then the node is started again on fresh ones.
    bool startDaemon(int readyTimeoutMs = 20000)
    {
        if (const QStringList away = dialsOffMachine(config()); !away.isEmpty()) {
            m_error = QStringLiteral("the node would dial off this machine: ") + away.join(QStringLiteral(", "));
            return false;
        }
        for (int attempt = 1;; ++attempt) {
            if (launchDaemon(readyTimeoutMs))
                return true;
            if (attempt == 3 || !m_error.contains(QStringLiteral("bind: address already in use"))
                || !movePortsTakenMeanwhile())
                return false;
        }
    }

    // Moves the API and gateway to ports free now; the swarm port stays, a test may hold it.
    bool movePortsTakenMeanwhile()
    {
        const QList<int> ports = freePorts(2);
        if (ports.contains(0))
            return false;
        const QString address = QStringLiteral("/ip4/127.0.0.1/tcp/");
        if (!run({QStringLiteral("config"), QStringLiteral("Addresses.API"), address + QString::number(ports[0])}).ok()
            || !run({QStringLiteral("config"), QStringLiteral("Addresses.Gateway"), address + QString::number(ports[1])})
                    .ok())
            return false;
        m_apiPort = ports[0];
        m_gatewayPort = ports[1];
        return true;
    }

    bool launchDaemon(int readyTimeoutMs)
    {
        m_wantDaemon = true;
        m_ready = false;
        m_daemonOutput.clear();
        m_daemon = std::make_unique<QProcess>();
        m_daemon->setProcessEnvironment(environment());
        endWithThisProcess(*m_daemon);
        m_daemon->start(executablePath(), {QStringLiteral("daemon"), QStringLiteral("--migrate"),
                                           QStringLiteral("--enable-namesys-pubsub"),
                                           QStringLiteral("--enable-pubsub-experiment")});
        if (!m_daemon->waitForStarted(10000)) {
            m_error = QStringLiteral("daemon did not start: ") + m_daemon->errorString();
            return false;
        }
        const QDeadlineTimer deadline(readyTimeoutMs);
        while (!deadline.hasExpired() && m_daemon->state() == QProcess::Running) {
            m_daemon->waitForReadyRead(int(std::min<qint64>(200, std::max<qint64>(1, deadline.remainingTime()))));
            m_daemonOutput += m_daemon->readAllStandardOutput();
            if (m_daemonOutput.contains("Daemon is ready")) {
                m_ready = true;
                return true;
            }
        }
        m_error = QStringLiteral("daemon not ready: ") + QString::fromUtf8(m_daemonOutput)
                  + QString::fromUtf8(m_daemon->readAllStandardError());
        return false;
    }

    // How the daemon ended before the fixture stopped it (crashed, killed by a signal, exited
    // with an error, or shut down on SIGINT or SIGTERM), else empty. QProcess learns that its
    // child ended only while events are processed or a wait runs, and a test blocked in a request
    // processes none: the wait for no time here looks at the child first.
    QString endedByItself()
    {
        if (!m_daemon)
            return {};
        if (m_daemon->state() == QProcess::Running)
            m_daemon->waitForFinished(0);
        if (m_daemon->state() != QProcess::NotRunning)
            return {};
        m_daemonOutput += m_daemon->readAllStandardOutput();
        if (m_daemon->exitStatus() == QProcess::CrashExit)
            return QStringLiteral("killed by signal %1 (%2)")
                .arg(m_daemon->exitCode())
                .arg(QString::fromLatin1(::sigabbrev_np(m_daemon->exitCode())));
        if (m_daemon->exitCode() != 0)
            return QStringLiteral("exited with %1").arg(m_daemon->exitCode());
        if (m_daemonOutput.contains("Received interrupt signal"))
            return QStringLiteral("shut down on SIGINT or SIGTERM");
        return {};
    }

    // Asks the daemon to stop through `shutdown`; kills it if it does not stop in time.
    void stopDaemon()
    {
        if (!m_daemon)
            return;
        if (const QString ended = endedByItself(); !ended.isEmpty()) {
            // It ended before it was asked to stop: a failed request earlier in the test was this.
            qWarning().noquote() << "The node's daemon had ended before the fixture stopped it:" << ended
                                 << QString::fromUtf8(m_daemon->readAllStandardError().right(4000));
        }
        if (m_daemon->state() == QProcess::Running) {
            run({QStringLiteral("shutdown")}, 15000);
            if (!m_daemon->waitForFinished(10000)) {
                m_daemon->terminate();
                if (!m_daemon->waitForFinished(5000)) {
                    m_daemon->kill();
                    m_daemon->waitForFinished(5000);
                }
            }
        }
        m_daemon.reset();
        m_ready = false;
    }

    // The child gets SIGTERM when this process ends, whichever way: a test that crashes, aborts
    // or times out leaves no daemon behind.
    static void endWithThisProcess(QProcess &process)
    {
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    }

    // Distinct free ports, all held open together while they are picked. They lie below the
    // kernel's range for outgoing connections: a port the kernel handed out (listen on port 0)
    // could be taken by one of the many loopback connections of other tests running beside
    // this one before the node binds it.
    static QList<int> freePorts(int count)
    {
        int firstEphemeral = 32768;
        QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
        if (range.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> bounds = range.readAll().simplified().split(' ');
            if (!bounds.isEmpty() && bounds.constFirst().toInt() > 12000)
                firstEphemeral = bounds.constFirst().toInt();
        }
        std::vector<std::unique_ptr<QTcpServer>> servers;
        QList<int> ports;
        for (int i = 0; i < count; ++i) {
            int port = 0;
            for (int attempt = 0; attempt < 200 && port == 0; ++attempt) {
                const auto candidate = quint16(10000 + QRandomGenerator::global()->bounded(firstEphemeral - 10000));
                auto server = std::make_unique<QTcpServer>();
                if (!server->listen(QHostAddress::Any, candidate))
                    continue;
                port = candidate;
                servers.push_back(std::move(server));
            }
            ports.append(port);
        }
        return ports;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    QByteArray m_daemonOutput;
    QString m_error;
    int m_apiPort = 0;
    int m_gatewayPort = 0;
    int m_swarmPort = 0;
    bool m_initialized = false;
    bool m_wantDaemon = false;
    bool m_ready = false;
};
