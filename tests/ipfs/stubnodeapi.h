#pragma once

// A canned HTTP server on 127.0.0.1 that answers like the node's API, for the tests of the
// API client: each path gets a status and a body, optionally after a delay, and every
// request line is kept.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

struct StubReply
{
    int status = 200;
    QByteArray body = "{}";
    int delayMs = 0;
};

class StubNodeApi final
{
public:
    StubNodeApi()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    // The answer for a path such as "/api/v0/id" (the query is not part of it).
    void answer(const QByteArray &path, StubReply reply) { m_replies.insert(path, reply); }
    // Request lines as sent: "POST /api/v0/name/resolve?arg=... HTTP/1.1".
    QList<QByteArray> requests() const { return m_requests; }
    qsizetype count(const QByteArray &path) const
    {
        return std::count_if(m_requests.begin(), m_requests.end(),
                             [&](const QByteArray &line) { return line.split(' ').value(1).split('?').value(0) == path; });
    }

private:
    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray line = buffer.left(buffer.indexOf("\r\n"));
        m_buffers.remove(socket);
        m_requests.append(line);
        const QByteArray path = line.split(' ').value(1).split('?').value(0);
        const StubReply reply = m_replies.value(path, StubReply{404, "404 page not found", 0});
        const QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(reply.delayMs, socket, [guarded, reply] {
            if (!guarded)
                return;
            guarded->write("HTTP/1.1 " + QByteArray::number(reply.status) + " Stub\r\nContent-Length: "
                           + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body);
            guarded->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QHash<QByteArray, StubReply> m_replies;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QByteArray> m_requests;
};
