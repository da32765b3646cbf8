/*
 * Listens on a free local port, gathers the bytes of a request until headers and body are
 * complete, records it, and sends back what the handler returns. Everything runs from the Qt event
 * loop, so a test has to keep that loop turning while it waits for an answer. One request is
 * served per connection. The handler may be replaced later, which lets a stub be built before the
 * data its answers need is known.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests: each request is answered by a handler and
// recorded. It stands in for outside internet services only.

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

struct StubRequest
{
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct StubResponse
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QByteArray location = {}; // for a redirect
};

class HttpStub final
{
public:
    using Handler = std::function<StubResponse(const StubRequest &)>;

    explicit HttpStub(Handler handler) : m_handler(std::move(handler))
    {
        // No port is given, so the system picks a free one; port() and base() depend on this call.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // A request may arrive in several pieces, so each connection has its own buffer,
                // kept alive by the callback that fills it.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    serve(socket, *buffer);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    const QList<StubRequest> &requests() const { return m_requests; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

private:
    void serve(QTcpSocket *socket, QByteArray &buffer)
    {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        StubRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // removes.
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // Wait for more bytes until the body is whole: with headerEnd at 40 and a Content-Length
        // of 5, 49 bytes are needed.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        request.body = buffer.mid(headerEnd + 4, length);
        // Emptied before the answer, so that later bytes on this socket do not replay the request.
        buffer.clear();
        m_requests.append(request);
        const StubResponse response = m_handler(request);
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Stub\r\n";
        out += "Content-Type: " + response.contentType + "\r\n";
        if (!response.location.isEmpty())
            out += "Location: " + response.location + "\r\n";
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += response.body;
        socket->write(out);
        // The socket closes only after the pending reply is written.
        socket->disconnectFromHost();
    }

    Handler m_handler;
    QTcpServer m_server;
    QList<StubRequest> m_requests;
};
