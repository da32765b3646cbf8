/*
 * Serves the node's commands over HTTP. The constructor splits the configured headers into allowed
 * origins and headers added to command replies, then registers the routes; bind() adds the local
 * origins for the port it got and so comes before serve(), which blocks. A POST has its announced
 * body read first, then passes the origin check, the command lookup and rpcRequest() before the
 * command runs. A step that fails answers at once, and the later ones do not happen.
 */
#include "rpcserver.h"

#include "command.h"
#include "httpserver.h"
#include "nodeversion.h"
#include "printable.h"
#include "rpcrequest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

using namespace Qt::StringLiterals;

namespace IpfsNode {

namespace {

std::string text(const QString &s)
{
    return s.toStdString();
}

QString qtext(const std::string &s)
{
    return QString::fromStdString(s);
}

QStringList stringList(const QJsonValue &value)
{
    // toArray() of anything but an array is empty, so a string gives one entry, an array one for
    // each item, and a missing value none.
    QStringList out;
    if (value.isString())
        out.append(value.toString());
    for (const QJsonValue &item : value.toArray())
        out.append(item.toString());
    return out;
}

// Whether every value of a browser header is allowed: a request that names an allowed origin
// beside a foreign one comes from the foreign one.
bool allAllowed(const httplib::Request &req, const char *header, const QStringList &allowed,
                QString (*originOf)(const QString &))
{
    // A header that is absent has a count of 0 and passes; callers that need one must test for it
    // themselves. With `originOf` null the value is compared as it came.
    for (size_t i = 0; i < req.get_header_value_count(header); ++i) {
        const QString value = qtext(req.get_header_value(header, i));
        if (!originAllowed(originOf ? originOf(value) : value, allowed))
            return false;
    }
    return true;
}

std::string errorBody(const QString &message, int code)
{
    const QJsonObject error{{u"Message"_s, message}, {u"Code"_s, code}, {u"Type"_s, u"error"_s}};
    return QJsonDocument(error).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

} // namespace

RpcServer::RpcServer(Repo repo, const QJsonObject &config, std::function<void()> onShutdown)
    : m_repo(std::move(repo)), m_onShutdown(std::move(onShutdown)), m_server(std::make_unique<HttpServer>())
{
    const QJsonObject headers = config[u"API"_s][u"HTTPHeaders"_s].toObject();
    m_allowedOrigins = stringList(headers[u"Access-Control-Allow-Origin"_s]);
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        // The origin check answers these for each request, so a configured one must not be sent to
        // all. Of this group, just Allow-Origin is taken from the configuration here.
        if (it.key().startsWith(u"Access-Control-Allow-"_s))
            continue;
        // A header with several values becomes several pairs. httplib's set_header() adds to the
        // headers already there, so the reply carries them all.
        for (const QString &value : stringList(it.value()))
            m_extraHeaders.append({it.key().toLatin1(), value.toUtf8()});
    }
    // The handlers are registered on m_server and capture `this`, so the server has to exist by
    // now and this object has to stay where it is while it serves.
    setUp();
}

RpcServer::~RpcServer() = default;

int RpcServer::bind(const QString &host, int port)
{
    // Port 0 lets the system choose; the port that comes back is the real one, which the origins
    // below need.
    port = m_server->bind(text(host), port);
    if (port < 0)
        return -1;
    m_port = port;
    // Two schemes and three host names give six origins for pages that this machine serves on the
    // same port. The handlers read this list without a lock, so it has to be complete before
    // serve().
    for (const QString &scheme : {u"http"_s, u"https"_s})
        for (const QString &h : {u"127.0.0.1"_s, u"[::1]"_s, u"localhost"_s})
            m_allowedOrigins.append(scheme % u"://"_s % h % u':' % QString::number(port));
    return port;
}

void RpcServer::serve()
{
    m_server->listen_after_bind();
}

bool RpcServer::running() const
{
    return m_server->is_running();
}

void RpcServer::stop()
{
    m_server->stop();
}

void RpcServer::setUp()
{
    const auto notAllowed = [](const httplib::Request &, httplib::Response &res) {
        res.status = 405;
        res.set_header("Allow", "OPTIONS, POST");
        res.set_content("405 - Method Not Allowed", "text/plain");
    };
    // Any other request is refused from its head alone: no body is read, so a PUT that
    // announces no length (read up to the end of the connection) or trickles its body holds no
    // worker. A POST of a command that announces no length carries no body.
    m_server->set_pre_routing_handler([notAllowed](const httplib::Request &req, httplib::Response &res) {
        // rfind() from position 0 can match at the start alone, which makes this a prefix test.
        const bool api = req.path.rfind("/api/v0/", 0) == 0;
        // GET and HEAD go on to the routes for any path: the command paths answer 405 there, and
        // /webui answers its page.
        if ((api && (req.method == "POST" || req.method == "OPTIONS")) || req.method == "GET" || req.method == "HEAD")
            return httplib::Server::HandlerResponse::Unhandled;
        if (api) {
            notAllowed(req, res);
        } else {
            res.status = 404;
            res.set_content("404 page not found", "text/plain");
        }
        return httplib::Server::HandlerResponse::Handled;
    });
    m_server->Get(R"(/api/v0/.*)", notAllowed);
    m_server->Put(R"(/api/v0/.*)", notAllowed);
    m_server->Delete(R"(/api/v0/.*)", notAllowed);
    m_server->Patch(R"(/api/v0/.*)", notAllowed);

    m_server->Get(R"(/webui/?)", [](const httplib::Request &, httplib::Response &res) {
        res.set_content("<!DOCTYPE html>\n<html><head><title>IPFS node</title></head>"
                        "<body><p>The local IPFS node is running.</p></body></html>\n",
                        "text/html");
    });

    m_server->Options(R"(/api/v0/.*)", [this](const httplib::Request &req, httplib::Response &res) {
        const QString origin = qtext(req.get_header_value("Origin"));
        // The test for an empty origin is needed because allAllowed() passes a request that has no
        // Origin at all. An allowed origin is echoed back along with the headers it asked for; a
        // foreign one gets 403.
        if (!origin.isEmpty() && allAllowed(req, "Origin", m_allowedOrigins, nullptr)) {
            res.set_header("Access-Control-Allow-Origin", text(origin));
            res.set_header("Access-Control-Allow-Methods", "POST");
            res.set_header("Access-Control-Allow-Headers", req.get_header_value("Access-Control-Request-Headers"));
            res.status = 200;
            return;
        }
        res.status = origin.isEmpty() ? 204 : 403;
    });

    const auto handle = [this](const httplib::Request &req, httplib::Response &res) {
        const QString origin = qtext(req.get_header_value("Origin"));
        const QString referer = qtext(req.get_header_value("Referer"));
        const QString agent = qtext(req.get_header_value("User-Agent"));
        // Browsers begin their User-Agent with "Mozilla". One that sends neither Origin nor
        // Referer leaves no way to tell which page is calling, so it is refused, except for
        // Electron applications. A command-line client without these headers passes all three
        // tests.
        const bool browserWithoutOrigin = origin.isEmpty() && referer.isEmpty()
                                          && agent.startsWith(u"Mozilla"_s) && !agent.contains(u"Electron"_s);
        if (!allAllowed(req, "Origin", m_allowedOrigins, nullptr)
            || !allAllowed(req, "Referer", m_allowedOrigins, refererOrigin) || browserWithoutOrigin) {
            res.status = 403;
            res.set_content("403 - Forbidden", "text/plain");
            return;
        }
        res.set_header("Access-Control-Allow-Headers", "X-Stream-Output, X-Chunked-Output, X-Content-Length");
        res.set_header("Access-Control-Expose-Headers", "X-Stream-Output, X-Chunked-Output, X-Content-Length");
        res.set_header("Server", agentVersion);
        // Allow-Origin below repeats the caller's origin, so a cache must not give one origin's
        // reply to another.
        res.set_header("Vary", "Origin");
        if (!origin.isEmpty())
            res.set_header("Access-Control-Allow-Origin", text(origin));
        for (const auto &[name, value] : std::as_const(m_extraHeaders))
            res.set_header(name.toStdString(), value.toStdString());

        const Command *command = findCommand(qtext(req.matches[1]));
        // A command for the command line alone looks the same to a caller as one that does not
        // exist.
        if (!command || command->commandLineOnly) {
            res.status = 404;
            res.set_content("404 page not found", "text/plain");
            return;
        }
        QList<QPair<QString, QString>> query;
        // httplib keeps parameters in a multimap: different keys come out sorted, while values of
        // the same key keep the order of the query. "arg=a&arg=b" therefore still gives the
        // arguments a, b.
        for (const auto &[key, value] : req.params)
            query.append({qtext(key), qtext(value)});
        auto request = rpcRequest(*command, query);
        if (!request) {
            res.status = 400;
            res.set_content(QByteArray(printable(request.error().message.toUtf8()) + '\n').toStdString(), "text/plain");
            return;
        }
        request->repoPath = m_repo.path();
        request->repo = m_repo;
        // Read anew for each request, so a network set while serving reaches the commands that
        // follow. m_swarm beside it is a plain pointer, hence the rule to set it before serving.
        request->network = m_network;
        request->swarm = m_swarm;
        if (command->open) {
            // Bytes are streamed as they are read; a failure after the first byte ends the reply.
            auto writer = command->open(*request);
            // No reply has begun yet, so a failure to open can still be told with a status and a
            // JSON body.
            if (!writer) {
                res.status = 500;
                res.set_content(errorBody(writer.error().message, 0), "application/json");
                return;
            }
            res.status = 200;
            res.set_header("X-Stream-Output", "1");
            // The provider runs after this handler has returned and `request` is gone, so it keeps
            // its own copy of the writer. One call writes the whole content: done() sends the
            // closing chunk, and returning false leaves that chunk out, so the client can tell
            // that the reply was cut short.
            res.set_chunked_content_provider("text/plain", [writer = *writer](size_t, httplib::DataSink &sink) {
                const bool ok = bool(writer([&sink](const char *data, qsizetype size) {
                    return sink.write(data, size_t(size));
                }));
                if (ok)
                    sink.done();
                return ok;
            });
            return;
        }
        auto result = command->run(*request);
        if (!result) {
            res.status = 500;
            res.set_content(errorBody(result.error().message, 0), "application/json");
            return;
        }
        if (command->path == u"shutdown"_s) {
            res.status = 200;
            // Called inside the handler, before the reply is written: a callback that waited for
            // serve() to return would be waiting for this very request. The command's result is
            // dropped and the body stays empty.
            if (m_onShutdown)
                m_onShutdown();
            return;
        }
        // A result that is neither an object nor an array leaves this empty, and the reply is then
        // a lone newline.
        QByteArray body;
        if (result->isObject())
            body = QJsonDocument(result->toObject()).toJson(QJsonDocument::Compact);
        else if (result->isArray())
            body = QJsonDocument(result->toArray()).toJson(QJsonDocument::Compact);
        res.status = 200;
        res.set_content(body.toStdString() + "\n", "application/json");
    };
    // A POST that announces no length carries no body, as HTTP/1.1 says and as clients that
    // send commands without a body expect; only an announced body is read (and dropped: no
    // command here takes one), so the connection stays in step for the next request.
    // A command runs only once the whole body has arrived: one that ends short (the client
    // stopped, or took longer than a request may) is refused.
    m_server->Post(R"(/api/v0/(.*))", [handle](const httplib::Request &req, httplib::Response &res,
                                               const httplib::ContentReader &reader) {
        if (req.has_header("Content-Length") || req.get_header_value("Transfer-Encoding") == "chunked") {
            // The receiver answers true for each piece so that httplib reads on to the end; false
            // from reader() means that the body did not arrive whole.
            if (!reader([](const char *, size_t) { return true; })) {
                res.status = 400;
                res.set_content("the request body ended before its announced length", "text/plain");
                return;
            }
        }
        handle(req, res);
    });
}

} // namespace IpfsNode
