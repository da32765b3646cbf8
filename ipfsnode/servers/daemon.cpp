#include "daemon.h"

#include "gateway.h"
#include "gcschedule.h"
#include "nodeversion.h"
#include <formats/multiaddress.h>
#include "exchange/nodenetwork.h"
#include <p2p/nat/autonatservice.h>
#include <p2p/nat/holepuncher.h>
#include <p2p/nat/relayclient.h>
#include <p2p/swarm/swarm.h>
#include "rpcserver.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/file.h>
#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

// How long the node takes at most to stop once told to. What is left after it (a wait on the
// network, a command that waits on peers) is cut short by ending the process: every record
// and block is written to a temporary file and renamed, so nothing on disk is left half made.
constexpr auto ShutdownBudget = std::chrono::milliseconds(400);

void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Holds the repository's daemon lock for the lifetime of the object.
class DaemonLock
{
public:
    explicit DaemonLock(const QString &path)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~DaemonLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// Set by a program that launches the node as its own part: the node then ends with that program.
// Standard input is a pipe whose other end only the launcher holds; when the launcher goes, however
// it ends (quit, crash, SIGKILL, its display gone), the pipe reads end-of-file and the node stops
// as on SIGTERM. Run by hand or by scripts the variable is unset and standard input is left alone.
constexpr char launcherWatchVariable[] = "VORLET_NODE_ENDS_WITH_LAUNCHER";

void watchLauncher(pthread_t mainThread)
{
    if (qEnvironmentVariable(launcherWatchVariable) != u"1"_s)
        return;
    std::thread([mainThread] {
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got > 0 || (got < 0 && errno == EINTR))
                continue;
            break; // end of file, or the pipe is broken: the launcher is gone
        }
        std::fputs("The program that launched the node has ended; shutting down\n", stderr);
        pthread_kill(mainThread, SIGTERM);
    }).detach();
}

} // namespace

Daemon::Daemon(Repo repo) : m_repo(std::move(repo)) {}

QString Daemon::apiFile(const Repo &repo)
{
    return repo.filePath(u"api"_s);
}

Vorlet::Result<> Daemon::run()
{
    // Blocks (256 KiB) and peers' messages (up to 4 MiB) are read into buffers of their own,
    // many threads at a time: mapped each on its own, they go back to the system once freed,
    // instead of staying in the allocator's heaps after the readers and peers have gone (which
    // a threshold that grows with the largest buffer freed would let happen).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    DaemonLock lock(m_repo.filePath(u"repo.lock"_s));
    if (!lock.held())
        return fail(ErrorCode::Invalid, u"lock "_s % m_repo.filePath(u"repo.lock"_s)
                                            % u": someone else has the lock"_s);
    auto config = m_repo.config();
    if (!config)
        return fail(config.error());
    const QJsonObject addresses = (*config)[u"Addresses"_s].toObject();
    const auto api = P2p::Multiaddress::TcpEndpoint::fromConfig(addresses[u"API"_s]);
    const auto gatewayAddress = P2p::Multiaddress::TcpEndpoint::fromConfig(addresses[u"Gateway"_s]);
    if (!api || !gatewayAddress)
        return fail(ErrorCode::Invalid, u"invalid API or Gateway address in the config"_s);
    P2p::Multiaddress::TcpEndpoint apiAddress = api->loopback();
    P2p::Multiaddress::TcpEndpoint gatewayLoopback = gatewayAddress->loopback();

    // Signals are taken by this thread alone (sigwait below), so the server threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a client that hangs up must not stop the node
    const pthread_t mainThread = pthread_self();
    watchLauncher(mainThread);

    say("Initializing daemon...");
    say("ipfsnode version: " + QByteArray(nodeVersion));
    say("Repo version: " + QByteArray(repoVersion));
    say("System version: " + systemName().toLatin1());

    auto identity = m_repo.identity();
    if (!identity)
        return fail(identity.error());
    QStringList warnings;
    const GcSchedule::Options collection = GcSchedule::optionsFromConfig(*config, &warnings);
    P2p::Swarm swarm(*identity, P2p::SwarmOptions::fromConfig(*config, &warnings));
    P2p::RelayClient relay(swarm, P2p::RelayClient::Options::fromConfig(*config, &warnings));
    // Connections through relays become direct ones where the NATs let a hole be punched.
    P2p::HolePuncher holePuncher(swarm, P2p::HolePuncher::Options::fromConfig(*config, &warnings));
    warnings += swarm.listen();
    for (const QString &warning : std::as_const(warnings))
        std::fprintf(stderr, "%s\n", warning.toLocal8Bit().constData());
    const auto text = [](const QByteArray &address) {
        return P2p::Multiaddress::toText(address).value_or(QString()).toUtf8();
    };
    for (const QByteArray &address : swarm.listenAddresses())
        say("Swarm listening on " + text(address));
    for (const QByteArray &address : swarm.announcedAddresses())
        say("Swarm announcing " + text(address));

    // Bitswap and the DHT on the swarm; the DHT bootstraps in the background once started.
    NodeNetwork network(swarm, m_repo, NodeNetwork::optionsFromConfig(*config));
    network.dht().setLocalAddresses(swarm.announcedAddresses());
    // Whether peers can dial us, from the peers' dial-backs; we dial back those who ask.
    P2p::AutonatService autonat(swarm);
    // Unless the configuration decides, reservations are made while peers can't dial us.
    if (relay.followsReachability())
        autonat.reachability().onChange([&relay](P2p::Reachability::Status status) {
            relay.setEnabled(status == P2p::Reachability::Status::Private);
        });
    // Provider records name our circuit addresses too while a relay holds a reservation for us.
    relay.setAddressesChanged([&network, &swarm] {
        network.dht().setLocalAddresses(swarm.announcedAddresses());
        swarm.announceAddresses();
    });
    // And where enough peers see us from.
    swarm.setObservedAddressesChanged(
        [&network, &swarm] { network.dht().setLocalAddresses(swarm.announcedAddresses()); });

    // Blocks no pin keeps are removed at the start and whenever the store grows past its mark;
    // the provider then no longer claims them.
    GcSchedule collector(m_repo, collection, [&network](const QList<Cid> &removed) { network.forgetProvided(removed); });

    RpcServer rpc(m_repo, *config, [mainThread] { pthread_kill(mainThread, SIGUSR1); });
    rpc.setSwarm(&swarm);
    rpc.setNetwork(&network);
    Gateway gateway(m_repo, *config);
    gateway.setNetwork(&network);
    // Port 0 takes any free port; from here on the addresses name the ports actually bound.
    const int apiPort = rpc.bind(apiAddress.host.toString(), apiAddress.port);
    if (apiPort < 0)
        return fail(ErrorCode::Io, u"serveHTTPApi: listen tcp "_s % apiAddress.toString()
                                       % u": bind: address already in use"_s);
    apiAddress.port = quint16(apiPort);
    const int gatewayPort = gateway.bind(gatewayLoopback.host.toString(), gatewayLoopback.port);
    if (gatewayPort < 0)
        return fail(ErrorCode::Io, u"serveHTTPGateway: listen tcp "_s % gatewayLoopback.toString()
                                       % u": bind: address already in use"_s);
    gatewayLoopback.port = quint16(gatewayPort);
    // Peering and the other dials go on in the background: readiness does not wait for them.
    relay.start();
    holePuncher.start();
    swarm.start();
    network.start();
    autonat.start();
    collector.start();
    std::thread rpcThread([&rpc] { rpc.serve(); });
    std::thread gatewayThread([&gateway] { gateway.serve(); });

    while (!rpc.running() || !gateway.running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (auto written = writeAtomically(apiFile(m_repo), apiAddress.toString().toLatin1()); !written) {
        rpc.stop();
        gateway.stop();
        rpcThread.join();
        gatewayThread.join();
        autonat.stop();
        swarm.stop();
        relay.stop();
        holePuncher.stop();
        return written;
    }
    say("API server listening on " + apiAddress.toString().toLatin1());
    say("WebUI: http://" + apiAddress.host.toString().toLatin1() + ':' + QByteArray::number(apiAddress.port) + "/webui");
    say("Gateway (readonly) server listening on " + gatewayLoopback.toString().toLatin1());
    say("Daemon is ready");

    int received = 0;
    while (sigwait(&signals, &received) != 0) {
    }
    if (received != SIGUSR1)
        say("\nReceived interrupt signal, shutting down...");
    std::thread([apiPath = apiFile(m_repo)] {
        std::this_thread::sleep_for(ShutdownBudget);
        std::fputs("The node did not stop in time; ending it\n", stderr);
        QFile::remove(apiPath);
        std::fflush(stdout);
        std::_Exit(0);
    }).detach();
    collector.stop(); // a collection under way ends at its next block
    network.stop(); // what waits on the network (the gateway's and the API's reads) ends now
    rpc.stop();
    gateway.stop();
    rpcThread.join();
    gatewayThread.join();
    autonat.stop();
    swarm.stop();
    relay.stop(); // after the swarm: its stop handshakes end when their relays close
    holePuncher.stop(); // likewise its exchanges
    QFile::remove(apiFile(m_repo));
    return {};
}

} // namespace IpfsNode
