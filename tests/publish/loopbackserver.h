#pragma once

// A canned HTTP server on 127.0.0.1 that stands in for an outside service: it records every
// request it gets and answers from a table keyed by method and path (query left out).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <httplib.h>

#include <mutex>
#include <thread>

struct RecordedRequest
{
    QByteArray method;
    QByteArray target; // path and query as sent
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// The two header fields a token service gets: JSON content and the bearer token.
inline bool carriesBearerJson(const RecordedRequest &request, const QByteArray &token)
{
    return request.headers.value("content-type") == "application/json"
           && request.headers.value("authorization") == "Bearer " + token;
}

struct CannedReply
{
    int status = 200;
    QByteArray body;
};

class LoopbackServer final
{
public:
    LoopbackServer()
    {
        m_server.set_keep_alive_max_count(1); // one request per connection: a quick stop
        const auto handler = [this](const httplib::Request &request, httplib::Response &response) {
            RecordedRequest recorded;
            recorded.method = QByteArray::fromStdString(request.method);
            recorded.target = QByteArray::fromStdString(request.target);
            for (const auto &[name, value] : request.headers)
                recorded.headers.insert(QByteArray::fromStdString(name).toLower(), QByteArray::fromStdString(value));
            recorded.body = QByteArray::fromStdString(request.body);
            const QByteArray key = recorded.method + ' ' + QByteArray::fromStdString(request.path);
            std::lock_guard lock(m_mutex);
            m_requests.append(recorded);
            const auto reply = m_replies.constFind(key);
            if (reply == m_replies.cend()) {
                response.status = 404;
                response.set_content("{}", "application/json");
            } else {
                response.status = reply->status;
                response.set_content(reply->body.toStdString(), "application/json");
            }
        };
        m_server.Get(".*", handler);
        m_server.Post(".*", handler);
        m_server.Put(".*", handler);
        m_server.Delete(".*", handler);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) // stop() before the loop runs would be lost
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer()
    {
        m_server.stop();
        m_thread.join();
    }

    QUrl url(const QString &path = {}) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }
    void reply(const QByteArray &method, const QByteArray &path, CannedReply reply)
    {
        std::lock_guard lock(m_mutex);
        m_replies.insert(method + ' ' + path, reply);
    }
    QList<RecordedRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    mutable std::mutex m_mutex;
    QMap<QByteArray, CannedReply> m_replies;
    QList<RecordedRequest> m_requests;
    std::thread m_thread;
};
