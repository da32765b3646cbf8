#pragma once

#include "ipfsbandwidth.h"
#include "serverinfo.h"

#include <platform/result.h>

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QTimer;

namespace Vorlet::Ipfs {

class IPFSDaemon;

// What the application knows of its local IPFS node, for every view that shows it. Changed on
// the GUI thread only. started() brings the node up and keeps the record fresh: a probe of the
// node's API every 30 s, a traffic sample and a count of the peers every 5 s while the node is
// online.
class IPFSState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(IPFSState)
    Q_PROPERTY(QString reasonIPFSNotRunning READ reasonIPFSNotRunning WRITE setReasonIPFSNotRunning
                   NOTIFY reasonIPFSNotRunningChanged)
    Q_PROPERTY(bool isShowingStatus READ isShowingStatus WRITE setShowingStatus NOTIFY isShowingStatusChanged)
    Q_PROPERTY(bool isShowingStatusWindow READ isShowingStatusWindow WRITE setShowingStatusWindow
                   NOTIFY isShowingStatusWindowChanged)
    Q_PROPERTY(bool isOperating READ isOperating NOTIFY isOperatingChanged)
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
    Q_PROPERTY(quint16 apiPort READ apiPort NOTIFY apiPortChanged)
    Q_PROPERTY(quint16 gatewayPort READ gatewayPort NOTIFY gatewayPortChanged)
    Q_PROPERTY(quint16 swarmPort READ swarmPort NOTIFY swarmPortChanged)
    Q_PROPERTY(bool isCalculatingRepoSize READ isCalculatingRepoSize NOTIFY isCalculatingRepoSizeChanged)
    Q_PROPERTY(QVariant repoSize READ repoSizeValue NOTIFY repoSizeChanged)
public:
    // The user's choice of the node switch: absent means "launch".
    static constexpr char lastUserLaunchStateKey[] = "VorletIPFSLastUserLaunchStateKey";
    static constexpr int maxBandwidthSamples = 120;

    explicit IPFSState(IPFSDaemon &daemon, QObject *parent = nullptr);
    ~IPFSState() override;

    // The instance of the application, started on first use; first reach it from the GUI thread.
    static IPFSState &shared();
    // The node this state follows and drives.
    [[nodiscard]] IPFSDaemon &daemon() const { return m_daemon; }

    // Sets the node up, launches it half a second later unless the user switched it off last
    // time, and starts the two timers. The task ends when the start-up has.
    QCoro::Task<> start();
    // Launches the node; a launch that fails, or a node that ends before it is ready, is tried
    // again after a while (longer after each failure in a row) until the node runs or the user
    // switches it off. Until then the reason says why it does not run and when the next try is.
    [[nodiscard]] QCoro::Task<Result<>> launchNode();
    // The user switched the node off (the status panel's switch) and it is not online.
    [[nodiscard]] bool isSwitchedOffByUser() const;
    // What the status panel's switch does when turned on: the choice is remembered (so a
    // failed launch is tried again), the node launched and its API probed.
    [[nodiscard]] QCoro::Task<Result<>> switchOn();
    // The node did not come up: says why, and when it is tried again.
    void startFailed(const QString &why);
    // When the next try to launch is due; none while no try is waiting.
    [[nodiscard]] std::optional<QDateTime> nextLaunchAttempt() const { return m_nextLaunchAttempt; }
    // The waits before the tries after one failure, two, ...; the last one repeats.
    void setRetryDelays(QList<std::chrono::milliseconds> delays) { m_retryDelays = std::move(delays); }

    [[nodiscard]] QString reasonIPFSNotRunning() const { return m_reasonIPFSNotRunning; }
    void setReasonIPFSNotRunning(const QString &reason);
    [[nodiscard]] bool isShowingStatus() const { return m_isShowingStatus; }
    void setShowingStatus(bool showing);
    [[nodiscard]] bool isShowingStatusWindow() const { return m_isShowingStatusWindow; }
    void setShowingStatusWindow(bool showing);
    [[nodiscard]] bool isOperating() const { return m_isOperating; }
    void setOperating(bool operating);
    [[nodiscard]] bool online() const { return m_online; }
    [[nodiscard]] quint16 apiPort() const { return m_apiPort; }
    void setApiPort(quint16 port);
    [[nodiscard]] quint16 gatewayPort() const { return m_gatewayPort; }
    void setGatewayPort(quint16 port);
    [[nodiscard]] quint16 swarmPort() const { return m_swarmPort; }
    void setSwarmPort(quint16 port);
    [[nodiscard]] bool isCalculatingRepoSize() const { return m_isCalculatingRepoSize; }
    [[nodiscard]] std::optional<qint64> repoSize() const { return m_repoSize; }
    [[nodiscard]] const std::optional<ServerInfo> &serverInfo() const { return m_serverInfo; }
    // The node answers, but the last count of its connections found no peer: nothing it holds
    // can reach anyone else.
    [[nodiscard]] bool isOnlineWithoutPeers() const
    {
        return m_online && m_serverInfo && m_serverInfo->ipfsPeerCount == 0;
    }
    // Traffic samples by second since 1970; the largest key is the current traffic.
    [[nodiscard]] const QMap<qint64, IPFSBandwidth> &bandwidths() const { return m_bandwidths; }

    // "http://127.0.0.1:<gateway port>", to which callers append "/ipfs/<CID>" or "/ipns/<name>".
    [[nodiscard]] QString getGateway() const;
    // Probes the node's API; online exactly when it answers 200, then refreshes serverInfo.
    QCoro::Task<> updateOnlineStatus();
    QCoro::Task<> updateServerInfo();
    void setServerInfo(const ServerInfo &info);
    // Stores the sample under the current second (or `second`), keeping the newest 120.
    void addBandwidthSample(const IPFSBandwidth &sample, std::optional<qint64> second = std::nullopt);
    // One traffic sample from the node while it is online.
    QCoro::Task<> sampleTraffic();
    // The probe and the traffic samples pause while the node is shut down, and go on after the
    // next launch.
    void pauseRefreshing();
    void resumeRefreshing();
    // After every launch: the published folders reload, the queued removals run, the key
    // manager reloads, and the API port is announced.
    void onDaemonLaunched();
    // Asks the node for its repository size; fails when the folder is missing or another
    // repository answers. A call while one runs returns at once.
    QCoro::Task<Result<>> calculateRepoSize();

    // A byte count for the traffic views, in decimal units (1 kB = 1000 bytes).
    [[nodiscard]] static QString formatByteCount(qint64 bytes);

Q_SIGNALS:
    void reasonIPFSNotRunningChanged();
    void isShowingStatusChanged();
    void isShowingStatusWindowChanged();
    void isOperatingChanged();
    void onlineChanged();
    void apiPortChanged();
    void gatewayPortChanged();
    void swarmPortChanged();
    void isCalculatingRepoSizeChanged();
    void repoSizeChanged();
    void serverInfoChanged();
    void bandwidthsChanged();
    // After every launch: the published-folder store reloads its folders here.
    void daemonLaunched();

private:
    [[nodiscard]] QVariant repoSizeValue() const;
    void setOnline(bool online);
    void setCalculatingRepoSize(bool calculating);
    // The peer identity ("id") or the node's version ("version"), empty when the call fails.
    QCoro::Task<QString> apiText(QString path);
    // The node's connected peers, nothing when it does not answer.
    QCoro::Task<std::optional<qint64>> countPeers();

    void retryLaunch();
    // While a start waits that failed on a taken port: the node's port ranges are looked at
    // every second, and the start is tried at once when they are free.
    void watchPorts();

    IPFSDaemon &m_daemon;
    QList<std::chrono::milliseconds> m_retryDelays{std::chrono::seconds(5), std::chrono::seconds(15),
                                                   std::chrono::seconds(60), std::chrono::seconds(300)};
    int m_failuresInARow = 0;
    QTimer *m_retryTimer = nullptr;
    QTimer *m_portWatch = nullptr;
    std::optional<QDateTime> m_nextLaunchAttempt;
    QNetworkAccessManager *m_network = nullptr;
    QString m_reasonIPFSNotRunning;
    bool m_isShowingStatus = false;
    bool m_isShowingStatusWindow = false;
    bool m_isOperating = false;
    bool m_online = false;
    quint16 m_apiPort = 5981;
    quint16 m_gatewayPort = 18181;
    quint16 m_swarmPort = 4001;
    bool m_isCalculatingRepoSize = false;
    std::optional<qint64> m_repoSize;
    std::optional<ServerInfo> m_serverInfo;
    QMap<qint64, IPFSBandwidth> m_bandwidths;
    QPointer<QTimer> m_refreshRateTimer;
    QPointer<QTimer> m_refreshTrafficTimer;
};

} // namespace Vorlet::Ipfs
