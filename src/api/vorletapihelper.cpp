/*
 * Answers a request in two steps: a first pass settles what method, path and headers decide, and
 * the rest goes with its path parameters to VorletAPI. Relaunches, walks of the public folders and
 * the quit stop are queued on a one-thread pool, and m_relaunchMutex keeps them apart from a
 * relaunch run directly on another thread. A relaunch stops the server, takes over the username
 * and public routes, starts it again and records the outcome.
 */
#include "vorletapihelper.h"

#include "apiauth.h"
#include "apisettings.h"
#include "routetable.h"
#include "tr.h"
#include "vorletapi.h"
#include "vorletapiservice.h"

#include <platform/poolhandoff.h>
#include <publish/debugline.h>
#include <store/vorletstore.h>

#include <QJsonDocument>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace Vorlet::Api {

using Route = RouteTable::Route;

static VorletAPIHelper *sharedHelper = nullptr;
// Node identity calls held open at once; each may hold a server thread for up to 30 s.
static constexpr int maxIdCalls = 4;

VorletAPIHelper::VorletAPIHelper(VorletAPI &api, Node node, ApiServer::Limits limits)
    : m_api(api)
    , m_node(std::move(node))
    , m_server([this](const ApiRequest &request) { return dispatch(request); }, limits,
               [this](const ApiRequest &head) { return answerFromHead(head); })
{
    m_relaunches.setMaxThreadCount(1);
    QSettings settings;
    registerApiDefaults(settings);
    const Result<QString> loaded = m_passcode.load();
    if (!loaded) {
        m_passcodeError = loaded.error();
        Publish::printDebugLine(loaded.error().message + u' ' + loaded.error().detail);
    }
}

VorletAPIHelper::~VorletAPIHelper()
{
    // Only the relaunch under way is waited for; the others are dropped.
    m_closing = true;
    // The flag is set before the queue is cleared, so a relaunch asked for in between returns at
    // its own check. The server is stopped only once the pool is idle, since a running task could
    // start it again.
    m_relaunches.clear();
    m_relaunches.waitForDone();
    PoolWork::joined(m_relaunches);
    stopServer();
    if (sharedHelper == this)
        sharedHelper = nullptr;
}

VorletAPIHelper *VorletAPIHelper::shared()
{
    return sharedHelper;
}

void VorletAPIHelper::setShared(VorletAPIHelper *helper)
{
    sharedHelper = helper;
}

std::optional<Error> VorletAPIHelper::passcodeError() const
{
    return m_passcodeError;
}

void VorletAPIHelper::relaunchServer(StartDone done)
{
    if (m_closing)
        return;
    PoolWork::start(m_relaunches, [this, done = std::move(done)] {
        // Checked again because closing can begin while the task waits in the queue; `done` is
        // then not called.
        if (m_closing)
            return;
        relaunchServerNow();
        if (done)
            done(lastStart().value_or(Result<>()));
    });
}

std::optional<Result<>> VorletAPIHelper::lastStart() const
{
    // A mutex of its own, so a caller gets the previous outcome without waiting for a relaunch
    // under way.
    std::lock_guard lock(m_lastStartMutex);
    return m_lastStart;
}

void VorletAPIHelper::stopServerLater()
{
    // Relaunches asked for and not begun are dropped: none may start the server again.
    m_relaunches.clear();
    PoolWork::start(m_relaunches, [this] {
        std::lock_guard lock(m_relaunchMutex);
        stopServer();
    });
}

bool VorletAPIHelper::waitForRelaunches(int ms)
{
    const bool done = m_relaunches.waitForDone(ms);
    PoolWork::joined(m_relaunches);
    return done;
}

void VorletAPIHelper::refreshPublicRoutes()
{
    // exchange returns the old value: of three asks before the walk begins, the first sees false
    // and queues a task, the other two see true and leave.
    if (m_closing || m_refreshWaiting.exchange(true))
        return; // the waiting walk sees these files too
    PoolWork::start(m_relaunches, [this] {
        m_refreshWaiting = false; // files written from here on need a walk of their own
        if (m_closing)
            return;
        {
            // Released at the end of this block, before relaunchServerNow() locks the same mutex;
            // it is not recursive, so holding it there would deadlock.
            std::lock_guard lock(m_relaunchMutex);
            if (!loadApiSettings().enabled)
                return;
            if (m_server.isRunning()) {
                m_public.update(m_api.publicSites());
                return;
            }
        }
        relaunchServerNow();
    });
}

void VorletAPIHelper::relaunchServerNow()
{
    std::lock_guard lock(m_relaunchMutex); // each relaunch in turn, none skipped
    ++m_relaunchCount;
    // Stopped first, so that the server answers no request with the new username and the old
    // public routes.
    m_server.stop();
    {
        std::lock_guard names(m_usernameMutex);
        m_username = loadApiSettings().username;
    }
    updatePublicRoutes();
    const Result<> started = startServer();
    if (!started)
        Publish::printDebugLine(u"failed to relaunch api server: "_s + started.error().message);
    {
        std::lock_guard last(m_lastStartMutex);
        m_lastStart = started;
    }
    // Tests the server and not `started`: with the API off startServer() succeeds without
    // listening, and an earlier announcement must still come down.
    if (!m_server.isRunning() && m_bonjour)
        m_bonjour->withdraw();
}

void VorletAPIHelper::updatePublicRoutes()
{
    if (!loadApiSettings().enabled) {
        m_server.stop();
        return;
    }
    m_public.update(m_api.publicSites());
}

Result<> VorletAPIHelper::startServer()
{
    const ApiSettings settings = loadApiSettings();
    if (!settings.enabled)
        return {};
    const Result<int> port = parseApiPort(settings.port);
    if (!port)
        return fail(port.error());
    const Result<int> bound = m_server.start(*port);
    if (!bound)
        return fail(bound.error());
    const QString name = Store::VorletStore::isTindrelEdition() ? u"Tindrel"_s : u"Vorlet"_s;
    Publish::printDebugLine(name + u" API server started: port="_s + settings.port);
    if (!m_bonjour)
        m_bonjour = std::make_unique<VorletAPIService>();
    m_bonjour->publish(*bound); // the port the server really listens on
    return {};
}

void VorletAPIHelper::stopServer()
{
    m_server.stop(ApiServer::Patience::Moment);
    if (m_bonjour)
        m_bonjour->withdraw();
}

QString VorletAPIHelper::username() const
{
    std::lock_guard lock(m_usernameMutex);
    return m_username;
}

static bool methodAllowed(Route route, const QString &method)
{
    switch (route) {
    case Route::Id:
    case Route::Info:
    case Route::Ping:
        return true;
    case Route::Sites:
    case Route::Articles:
        return method == u"GET"_s || method == u"POST"_s;
    case Route::Site:
    case Route::Article:
        return method == u"GET"_s || method == u"POST"_s || method == u"DELETE"_s;
    case Route::SitePublish:
        return method == u"POST"_s;
    }
    return false;
}

// The order decides: a public file wins over a route of the same path, and Id and Info are
// answered before the credentials check while Ping comes after it. An empty result means the
// checks are passed and VorletAPI has to answer.
std::optional<ApiReply> VorletAPIHelper::answerFromHead(const ApiRequest &request)
{
    if (std::optional<ApiReply> file = m_public.serve(request))
        return file;
    const std::optional<RouteTable::Match> match = RouteTable::match(request.path);
    if (!match)
        return notFoundReply();
    if (!methodAllowed(match->route, request.method))
        return apiErrorResponse(QString()); // before the credentials are looked at
    if (match->route == Route::Id)
        return nodeIdentity();
    if (match->route == Route::Info)
        return serverInformation();
    if (!isAuthorized(request.header("authorization"), username(), m_passcode.value()))
        return unauthorizedReply();
    if (match->route == Route::Ping)
        return textReply(u"pong"_s);
    return std::nullopt;
}

ApiReply VorletAPIHelper::dispatch(const ApiRequest &request)
{
    if (std::optional<ApiReply> reply = answerFromHead(request))
        return *reply;
    // Holds a value here: answerFromHead() has already answered a path without a match, so it is
    // dereferenced unchecked below.
    const std::optional<RouteTable::Match> match = RouteTable::match(request.path);
    ApiRequest withParams = request;
    withParams.params = match->params;
    return m_api.handle(*match, withParams);
}

ApiReply VorletAPIHelper::nodeIdentity()
{
    if (!m_node.id)
        return apiErrorResponse(u"failed to get node id."_s);
    // fetch_add returns the count before this call: with four calls held the fifth gets 4, reaches
    // the limit and gives its place back.
    if (m_idCalls.fetch_add(1) >= maxIdCalls) {
        m_idCalls.fetch_sub(1);
        return apiErrorResponse(Tr::tr("Too many node identity requests at once."));
    }
    const Result<QString> id = m_api.onGui<QString>(m_node.id);
    // Given back before the result is looked at, so a failed call frees its place too.
    m_idCalls.fetch_sub(1);
    if (!id)
        return apiErrorResponse(id.error().message);
    return textReply(*id);
}

ApiReply VorletAPIHelper::serverInformation()
{
    using Info = std::optional<QJsonObject>;
    // Two layers: the Result fails when the read on the GUI thread fails, while an empty optional
    // in a good Result means there is no information, also when no serverInfo callback was set.
    const Result<Info> info =
        m_api.readGui<Info>([this]() -> Result<Info> { return m_node.serverInfo ? m_node.serverInfo() : Info(); });
    if (!info)
        return apiErrorResponse(info.error().message);
    if (!*info)
        return apiErrorResponse(u"ServerInfo not available."_s);
    return jsonReply(QJsonDocument(**info).toJson(QJsonDocument::Compact));
}

} // namespace Vorlet::Api
