/*
 * Puts the HTTP library's server behind one handler function: each request is copied into an
 * ApiRequest, and the ApiReply that comes back is written out from memory or streamed from a file.
 * The pre-routing step first answers foreign, bodiless and head-refused requests; for the others
 * the library reads the body and a catch-all route calls the handler. Handlers run on the server's
 * threads, possibly several at once and without m_mutex, which guards starting, stopping and the
 * state these set.
 */
#include "apiserver.h"

#include "apiorigin.h"
#include "tr.h"

#include <QFile>
#include <QLoggingCategory>

#include <http/server.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Api {

static Q_LOGGING_CATEGORY(lcApiServer, "VorletAPIServer")

ApiServer::ApiServer(Handler handler, Limits limits, HeadHandler head)
    : m_handler(std::move(handler))
    , m_limits(limits)
    , m_head(std::move(head))
{
}

ApiServer::~ApiServer()
{
    // A std::thread destroyed while joinable ends the process, so the stop has to come before the
    // members go.
    stop();
}

static QByteArray bytes(const std::string &text)
{
    // The size goes with the data, so zero bytes inside an upload survive.
    return QByteArray(text.data(), qsizetype(text.size()));
}

static ApiRequest toRequest(const httplib::Request &req)
{
    ApiRequest request;
    request.method = QString::fromStdString(req.method);
    request.path = QString::fromStdString(req.path);
    // Names are lowered because ApiRequest::header() looks them up as given; of a header sent
    // twice, the value inserted last is kept.
    for (const auto &[name, value] : req.headers)
        request.headers.insert(bytes(name).toLower(), bytes(value));
    for (const auto &[name, part] : req.files) {
        Q_UNUSED(name)
        request.parts.append(FormPart{QString::fromStdString(part.name), QString::fromStdString(part.filename),
                                      bytes(part.content_type), bytes(part.content)});
    }
    return request;
}

static void streamFile(const ApiReply &reply, httplib::Response &res)
{
    // Shared with the provider below, which the library calls after this function has returned.
    auto file = std::make_shared<QFile>(reply.filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        res.status = 404;
        return;
    }
    res.set_content_provider(size_t(reply.fileSize), reply.contentType.toStdString(),
                             [file](size_t offset, size_t length, httplib::DataSink &sink) {
                                 // Calls in sequence find the file already in place; only a range
                                 // starting elsewhere seeks. Reads stop at 256 KiB to bound
                                 // memory, and the library asks again for the rest: 600 KiB go out
                                 // as 256, 256 and 88.
                                 if (qint64(offset) != file->pos() && !file->seek(qint64(offset)))
                                     return false;
                                 QByteArray chunk = file->read(qint64(std::min<size_t>(length, 256 * 1024)));
                                 if (chunk.isEmpty())
                                     return false; // the file shrank meanwhile: end the connection
                                 return sink.write(chunk.constData(), size_t(chunk.size()));
                             });
}

static void toResponse(const ApiReply &reply, httplib::Response &res)
{
    res.status = reply.status;
    for (const auto &[name, value] : reply.headers)
        res.set_header(name.toStdString(), value.toStdString());
    if (!reply.filePath.isEmpty()) {
        streamFile(reply, res);
        return;
    }
    if (!reply.body.isEmpty() || !reply.contentType.isEmpty())
        res.body.assign(reply.body.constData(), size_t(reply.body.size()));
    if (!reply.contentType.isEmpty())
        res.set_header("Content-Type", reply.contentType.toStdString());
}

Result<int> ApiServer::start(int port)
{
    std::lock_guard lock(m_mutex);
    if (m_server && m_server->is_running())
        return m_port;
    // A loop that ended by itself leaves its thread joinable, and assigning a new one over it
    // would end the process.
    if (m_thread.joinable())
        m_thread.join();
    Http::ServerLimits serverLimits;
    serverLimits.workers = m_limits.workers;
    serverLimits.dualStack = true;
    auto server = std::make_unique<Http::Server>(serverLimits);
    server->set_payload_max_length(m_limits.payloadBytes);
    server->set_keep_alive_timeout(2);
    server->set_read_timeout(30);
    // A changing request sent by a page in a browser never reaches a handler, nor is its body read.
    server->set_pre_routing_handler([this](const httplib::Request &req, httplib::Response &res) {
        // Told from the headers alone, so a Content-Length of 0 counts as a body too.
        const bool hasBody = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
        if (isCrossSiteRequest(bytes(req.method), bytes(req.get_header_value("Origin")),
                               bytes(req.get_header_value("Sec-Fetch-Site")), bytes(req.get_header_value("Host")))) {
            res.status = 403;
            // Unread body bytes would otherwise be taken for the next request on a kept
            // connection.
            if (hasBody)
                res.set_header("Connection", "close");
            return httplib::Server::HandlerResponse::Handled;
        }
        // A request that announces no body is answered here: the server would refuse a POST or
        // DELETE without a length before any handler saw it.
        if (!hasBody) {
            toResponse(m_handler(toRequest(req)), res);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (m_head) {
            if (const std::optional<ApiReply> reply = m_head(toRequest(req))) {
                toResponse(*reply, res);
                res.set_header("Connection", "close"); // the body stays unread
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto handle = [this](const httplib::Request &req, httplib::Response &res) {
        // Counted once the body has been read: with the default of 64, a form of 65 parts gets
        // 413.
        if (int(req.files.size()) > m_limits.formParts) {
            res.status = 413;
            return;
        }
        toResponse(m_handler(toRequest(req)), res);
    };
    server->Get(".*", handle);
    server->Post(".*", handle);
    server->Put(".*", handle);
    server->Delete(".*", handle);
    server->Patch(".*", handle);
    server->Options(".*", handle);

    const int bound = server->bind("::", port);
    if (bound <= 0) {
        const int error = errno;
        qCWarning(lcApiServer).noquote() << "cannot listen on port" << port << strerror(error);
        return fail(ErrorCode::Io, Tr::tr("The API server could not listen on port %1.").arg(port),
                    QString::fromLocal8Bit(strerror(error)));
    }
    // Set only once the port is bound, so a failed bind leaves these members as they were.
    m_port = bound;
    m_server = std::move(server);
    // The thread works through a plain pointer; that holds because stop() joins it before
    // resetting m_server.
    Http::Server *running = m_server.get();
    m_thread = std::thread([running] { running->listen_after_bind(); });
    // stop() only reaches a server whose loop runs: wait for it, so a stop right after is kept.
    for (int i = 0; i < 5000 && !running->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

void ApiServer::stop(Patience patience)
{
    // Held through the whole wait, so start(), isRunning() and port() block until the stop is
    // done. A handler must not call this: the join would wait for the handler itself.
    std::lock_guard lock(m_mutex);
    if (m_server) {
        m_server->stop();
        // At the end, answers being written get a moment; then no client, however slow, keeps
        // the stop waiting.
        if (patience == Patience::Moment && m_thread.joinable()
            && !m_server->waitStopped(std::chrono::milliseconds(1000)))
            m_server->abortConnections();
    }
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

bool ApiServer::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_server != nullptr;
}

int ApiServer::port() const
{
    std::lock_guard lock(m_mutex);
    return m_server ? m_port : 0;
}

} // namespace Vorlet::Api
