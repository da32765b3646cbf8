#pragma once

#include "apireply.h"
#include "apirequest.h"

#include <platform/result.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Vorlet::Http {
class Server;
}

namespace Vorlet::Api {

// What one request may bring: bodies over `payloadBytes` and forms of more parts are refused (413).
// `workers` answer requests whose head has come; clients still sending theirs hold none.
struct ApiLimits
{
    size_t payloadBytes = size_t(512) << 20;
    int formParts = 64;
    int workers = 16;
};

// The HTTP/1.1 server under the local API: listens on all interfaces (IPv6 socket that takes
// IPv4 too) on its own threads and hands every request, whatever its method, to one handler.
// Bodies over the payload cap and forms with too many parts are answered 413 before the handler
// sees them; a changing request from a foreign web page is answered 403 before its body is read,
// and so is whatever the head handler answers from the method, path and headers alone (a missing
// passcode): the body of such a request is never read, and its connection closes.
class ApiServer final
{
    Q_DISABLE_COPY_MOVE(ApiServer)
public:
    using Handler = std::function<ApiReply(const ApiRequest &request)>;
    // Given a request without its body; a reply answers it as it stands, nothing reads the body
    // and passes the whole request to the handler.
    using HeadHandler = std::function<std::optional<ApiReply>(const ApiRequest &head)>;

    using Limits = ApiLimits;

    explicit ApiServer(Handler handler, Limits limits = {}, HeadHandler head = {});
    ~ApiServer();

    // Binds and starts listening; gives the bound port (port 0 takes one the system hands out).
    // Starting while running does nothing and gives the running port.
    [[nodiscard]] Result<int> start(int port);
    // Closes the listening socket and waits for the requests being answered (with `Moment`, a
    // second at most: then their connections are cut); harmless when stopped.
    enum class Patience { UntilAnswered, Moment };
    void stop(Patience patience = Patience::UntilAnswered);
    bool isRunning() const;
    int port() const;

private:
    Handler m_handler;
    Limits m_limits;
    HeadHandler m_head;
    mutable std::mutex m_mutex;
    std::unique_ptr<Http::Server> m_server;
    int m_port = 0;
    std::thread m_thread; // last: joined first
};

} // namespace Vorlet::Api
