/*
 * Runs an HTTP server on a thread of its own, so that the test's thread stays free for the client.
 * Tests fill the path table with serve(), the handler answers from it, and requested() gives the
 * paths in order of arrival; one mutex guards both. The constructor returns only when the server
 * is running, so origin() and url() can be used at once.
 */
#pragma once

// A web site on 127.0.0.1 for the tests: pages, feeds and pictures served from a table of paths,
// each with its status, media type and, for redirects, its location. Every request is counted.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <httplib.h>

#include <mutex>
#include <thread>

// A redirect needs both a 3xx status and a location; setting the location alone leaves the status
// at 200.
struct SitePage
{
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QByteArray body;
    QByteArray location; // for a redirect
};

class SiteServer final
{
public:
    SiteServer()
    {
        // One request per connection, so an idle keep-alive connection does not occupy a worker.
        m_server.set_keep_alive_max_count(1);
        m_server.Get(".*", [this](const httplib::Request &request, httplib::Response &response) {
            std::lock_guard lock(m_mutex);
            const QString path = QString::fromStdString(request.path);
            // Recorded before the lookup, so paths that end in a 404 are listed too.
            m_requested.append(path);
            const auto page = m_pages.constFind(path);
            if (page == m_pages.cend()) {
                response.status = 404;
                response.set_content("<html><title>Not here</title></html>", "text/html");
                return;
            }
            response.status = page->status;
            if (!page->location.isEmpty())
                response.set_header("Location", page->location.toStdString());
            // With an empty media type the body is assigned directly, because set_content() would
            // set a Content-Type header.
            if (page->contentType.isEmpty())
                response.body = page->body.toStdString();
            else
                response.set_content(page->body.toStdString(), page->contentType.toStdString());
        });
        // Binding before the thread starts makes the port known here.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~SiteServer()
    {
        // stop() makes listen_after_bind() return, which lets join() finish.
        m_server.stop();
        m_thread.join();
    }

    // Can be called while the server runs; a second page for the same path replaces the first.
    void serve(const QString &path, SitePage page)
    {
        std::lock_guard lock(m_mutex);
        m_pages.insert(path, std::move(page));
    }
    void serve(const QString &path, const QByteArray &contentType, const QByteArray &body)
    {
        serve(path, SitePage{200, contentType, body, {}});
    }
    QStringList requested() const
    {
        std::lock_guard lock(m_mutex);
        return m_requested;
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QUrl url(const QString &path) const { return QUrl(origin() + path); }

private:
    httplib::Server m_server;
    mutable std::mutex m_mutex;
    QMap<QString, SitePage> m_pages;
    QStringList m_requested;
    int m_port = 0;
    std::thread m_thread;
};
