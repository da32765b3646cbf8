#pragma once

#include "actorqueue.h"
#include "daemonoutput.h"
#include "ipfsbandwidth.h"
#include "ipfscommand.h"
#include "nodeprocess.h"
#include "nodestop.h"
#include "startretries.h"

#include <model/helpers.h>
#include <platform/result.h>

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QProcess;

namespace Vorlet::Ipfs {

class IPFSState;

// Query arguments of a node API call, sent in this order.
using QueryArguments = Model::QueryParameters;

// A closed range of ports; the set-up takes the first one of it that is free.
struct PortRange
{
    quint16 first = 0;
    quint16 last = 0;
};

// Where the set-up looks for the node's three ports: by default the application's own ranges.
struct NodePortRanges
{
    PortRange swarm{4001, 4011};
    PortRange api{5981, 5991};
    PortRange gateway{18181, 18191};
};

// The one controller of the local IPFS node: set-up of its repository and ports, launch and
// shutdown, its command-line operations and its HTTP API. Lives on the GUI thread. Its
// operations are serialised: a command-line run keeps the others waiting, while an API call
// gives its turn back as soon as the request is sent, so several may be outstanding. Its parts
// keep the node's process, read what the node says, retry a start that met a taken port, and
// stop the node.
class IPFSDaemon final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IPFSDaemon)
public:
    explicit IPFSDaemon(QObject *parent = nullptr);
    // A controller whose set-up looks for its ports in the given ranges.
    explicit IPFSDaemon(const NodePortRanges &ranges, QObject *parent = nullptr);
    ~IPFSDaemon() override;

    // The instance the application uses; created on first use, never released.
    static IPFSDaemon &shared();

    // The node state that hears of ports, launches and readiness (none: nobody is told).
    void attachState(IPFSState *state);

    [[nodiscard]] std::optional<quint16> swarmPort() const { return m_swarmPort; }
    [[nodiscard]] std::optional<quint16> apiPort() const { return m_apiPort; }
    [[nodiscard]] std::optional<quint16> gatewayPort() const { return m_gatewayPort; }
    [[nodiscard]] bool settingUp() const { return m_settingUp; }
    // Takes ports of a node that was configured elsewhere, as if a set-up had chosen them.
    void usePorts(quint16 swarm, quint16 api, quint16 gateway);

    // Initialises the repository when needed, picks three free ports and writes the node's
    // configuration; then launches when asked. Never fails: every failure is logged, and a
    // set-up asked for while one runs is dropped.
    QCoro::Task<> setup(bool andLaunch);
    // Starts the node in the background; it is ready when it says so on its output.
    [[nodiscard]] QCoro::Task<Result<>> launch();
    // Stops the node through its own command, the whole stop within `within` (by default the
    // shutdown time limit); a node that stays up past it is ended. Never fails.
    QCoro::Task<> shutdown(std::optional<std::chrono::milliseconds> within = std::nullopt);
    void setShutdownTimeout(std::chrono::milliseconds timeout) { m_shutdownTimeout = timeout; }
    // The node this controller launched runs (ready or not yet).
    [[nodiscard]] bool daemonRunning() const;
    // The last start failed because another program held a port the node needs (none of a
    // range was free, or the node could not bind its own); cleared by the next set-up or start.
    [[nodiscard]] bool lastStartMetTakenPorts() const { return m_portsTaken; }
    // Each of the node's three port ranges has a port free now.
    [[nodiscard]] bool portRangesFree() const;

    // The first port of the closed range that can be bound on all IPv4 addresses.
    [[nodiscard]] static std::optional<quint16> scoutPort(quint16 first, quint16 last);
    // The node configuration values written at set-up. The peering peers come from the setting
    // under `peeringPeersKey` (none when it is unset).
    static constexpr char peeringPeersKey[] = "VorletIPFSPeeringPeersKey";
    [[nodiscard]] static QJsonArray peeringPeers();
    [[nodiscard]] static QJsonArray allowedOrigins(quint16 apiPort);

    // Command-line operations. getFileCIDv0 blocks its calling thread and does not wait for
    // the queue; the others take their turn.
    [[nodiscard]] static Result<QString> getFileCIDv0(const QString &filePath);
    [[nodiscard]] QCoro::Task<Result<QString>> addDirectory(QString folderPath);
    // Fails only when the node cannot be run; a listing that fails answers false.
    [[nodiscard]] QCoro::Task<Result<bool>> checkKeyExists(QString name);
    [[nodiscard]] QCoro::Task<Result<QString>> generateKey(QString name);
    QCoro::Task<> removeKey(QString name);
    // Any other command line, run to completion in turn.
    [[nodiscard]] QCoro::Task<Result<IPFSCommandResult>> runCommand(IPFSCommand command);

    // The node's HTTP API: POST http://127.0.0.1:<api port>/api/v0/<path>?<arguments>.
    [[nodiscard]] QCoro::Task<Result<QByteArray>> runAPICommand(QString path, QueryArguments arguments,
                                                                double timeoutSeconds);
    [[nodiscard]] static QUrl apiUrl(quint16 port, const QString &path, const QueryArguments &arguments);
    // A request to the local node: no cache, the timeout, and the program named as the agent
    // (the network stack would otherwise claim to be a browser, which the node refuses).
    [[nodiscard]] static QNetworkRequest nodeRequest(const QUrl &url, double timeoutSeconds);
    [[nodiscard]] QCoro::Task<Result<IPFSBandwidth>> getBandwidthStats();
    // The content identifier (and any sub-path) an IPNS name or DNSLink domain points to.
    [[nodiscard]] QCoro::Task<Result<QString>> resolve(QString name);
    [[nodiscard]] QCoro::Task<Result<>> pin(QString cid);
    [[nodiscard]] QCoro::Task<Result<>> unpin(QString cid);

private:
    // The parts that work with the controller's turn, ports and state.
    friend class NodeStop;
    friend class StartRetries;

    QCoro::Task<Result<IPFSCommandResult>> runInTurn(IPFSCommand command,
                                                     std::optional<std::chrono::milliseconds> timeout = {});
    QCoro::Task<bool> setPort(QString name, PortRange range,
                              IPFSCommand (*builder)(quint16), std::optional<quint16> *port);
    QCoro::Task<bool> writeConfig(QString key, QJsonDocument value, QString done, QString failed);
    QCoro::Task<Result<>> launchInTurn();
    void onDaemonOutput(const QByteArray &chunk);
    void onDaemonError(const QByteArray &chunk);
    // Half a second after the node said it is ready, its state is read; a timer of this
    // controller's, so a quit or the controller's end before then leaves no wait behind.
    void afterLaunch();
    QCoro::Task<> reportLaunch();
    // Ends every API call still waiting for its answer: each fails at once.
    void abortPendingCalls();
    void setOperating(bool operating);

    const NodePortRanges m_portRanges;
    ActorQueue m_queue;
    bool m_settingUp = false;
    QString m_setupFailure; // why the last set-up stopped, for the user; empty when it did not
    std::optional<quint16> m_swarmPort;
    std::optional<quint16> m_apiPort;
    std::optional<quint16> m_gatewayPort;
    QPointer<IPFSState> m_state;
    NodeProcess m_process;
    DaemonOutput m_output;
    StartRetries m_retries{*this};
    NodeStop m_stop{*this};
    bool m_portsTaken = false; // the last start failed on a port held by another program
    QNetworkAccessManager *m_network = nullptr;
    QList<QPointer<QNetworkReply>> m_pendingCalls;
    bool m_shuttingDown = false; // from a shutdown to the next launch: API calls fail at once
    std::chrono::milliseconds m_shutdownTimeout{std::chrono::seconds(10)};
};

} // namespace Vorlet::Ipfs
