#pragma once

#include "apipasscode.h"
#include "apireply.h"
#include "apirequest.h"
#include "apiserver.h"
#include "publicroutes.h"

#include <platform/result.h>

#include <QCoroTask>
#include <QJsonObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Vorlet::Api {

class VorletAPI;
class VorletAPIService;

// The local API's server: its settings, start, stop and relaunch, the fixed routes and the
// public-file routes, the Basic check of every protected route, and the DNS-SD announcement.
// Relaunches run one after another on a thread of their own, in the order asked, none skipped;
// every request is answered on the server's threads.
class VorletAPIHelper final
{
    Q_DISABLE_COPY_MOVE(VorletAPIHelper)
public:
    // The node's identity and the node and application information, read on the GUI thread.
    struct Node
    {
        std::function<QCoro::Task<Result<QString>>()> id;
        std::function<std::optional<QJsonObject>()> serverInfo;
    };

    // Registers the settings' defaults and reads the passcode once from the secret store.
    VorletAPIHelper(VorletAPI &api, Node node, ApiServer::Limits limits = {});
    ~VorletAPIHelper();

    // The application's helper, once main() has made one; null before.
    static VorletAPIHelper *shared();
    static void setShared(VorletAPIHelper *helper);

    // The outcome of a relaunch's start.
    using StartDone = std::function<void(const Result<> &started)>;

    // Asks for a relaunch (stop, public routes, start) and returns at once; `done`, when given,
    // runs on the relaunch thread once this relaunch has started the server or failed to.
    void relaunchServer(StartDone done = {});
    // After new public files (an article built): asks for the public folders to be walked
    // again and returns at once. Asks that come while one is waiting to run are the same walk;
    // a running server keeps running (and announced) and only its routes change, while one
    // that is not running is relaunched.
    void refreshPublicRoutes();
    // Runs one relaunch now on the calling thread (never the GUI thread while requests wait on it).
    void relaunchServerNow();
    // Waits until every asked relaunch has run; false when `ms` ran out first.
    bool waitForRelaunches(int ms = 30'000);
    // Starts listening when the API is on; PublicAPIError for a bad port, the server's own error
    // when it cannot listen.
    [[nodiscard]] Result<> startServer();
    // Stops the server when the API is off, else walks the sites' public folders again.
    void updatePublicRoutes();
    // Stops the server and takes the announcement down, on the calling thread; a client still
    // being answered a second later is cut off (a relaunch's stop waits for the answers).
    void stopServer();
    // The quit sequence's stop: returns at once and runs on the relaunch thread after the
    // relaunch under way, if any; relaunches asked for before and not begun are dropped, so
    // none of them starts the server again. The destructor waits for it.
    void stopServerLater();

    bool isRunning() const { return m_server.isRunning(); }
    // Relaunches run so far (each stops and starts the server).
    int relaunchCount() const { return m_relaunchCount; }
    int port() const { return m_server.port(); }
    // How the latest relaunch's start went; none before the first. Safe on any thread.
    std::optional<Result<>> lastStart() const;
    ApiPasscode &passcode() { return m_passcode; }
    // The passcode read at start failed for another reason than a missing item.
    std::optional<Error> passcodeError() const;

    // One request, whatever its path and method.
    ApiReply dispatch(const ApiRequest &request);
    // The reply that the method, path and headers decide alone (public files, unknown routes,
    // methods not allowed, missing credentials); nothing when the route's work needs the body.
    std::optional<ApiReply> answerFromHead(const ApiRequest &request);

private:
    QString username() const;
    ApiReply nodeIdentity();
    ApiReply serverInformation();

    VorletAPI &m_api;
    Node m_node;
    ApiPasscode m_passcode;
    std::optional<Error> m_passcodeError;
    PublicRoutes m_public;
    std::unique_ptr<VorletAPIService> m_bonjour;
    std::atomic<int> m_idCalls{0};
    mutable std::mutex m_usernameMutex;
    QString m_username; // read at each relaunch: every change of the setting relaunches
    mutable std::mutex m_relaunchMutex;
    mutable std::mutex m_lastStartMutex;
    std::optional<Result<>> m_lastStart;
    std::atomic<bool> m_refreshWaiting{false};
    std::atomic<int> m_relaunchCount{0};
    std::atomic<bool> m_closing{false}; // from the destructor on: no relaunch begins
    ApiServer m_server;
    QThreadPool m_relaunches; // last: waited for first
};

} // namespace Vorlet::Api
