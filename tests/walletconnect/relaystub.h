/*
 * Runs a WebSocket server on the loopback address inside the test process, so a client reaches it
 * by an ordinary URL. Text frames arrive in onText(), which branches on the JSON-RPC method,
 * updates the subscription table or the mailbox and replies with the request's id. Publishing and
 * subscribing meet in those two tables: a publish either finds other subscribers or leaves its
 * message for a later subscribe. The work hangs on signals, so the test's event loop must turn
 * before a request is answered; the counters and recorded lists can be read directly in between.
 */
#pragma once

// A loopback relay for the tests: the "irn" JSON-RPC over WebSocket, enough of it for clients
// to subscribe, publish and receive. A published message goes to every other subscriber of its
// topic as "irn_subscription"; acknowledgements are counted.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <vector>

class RelayStub final : public QObject
{
    Q_OBJECT
public:
    RelayStub() : m_server(QStringLiteral("relay stub"), QWebSocketServer::NonSecureMode)
    {
        // Port 0 lets the system pick a free port, so several stubs can run side by side; url()
        // reads the chosen port back.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
            // Draining until null takes every waiting socket, however many signals announced them.
            while (QWebSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                m_requests.append(socket->requestUrl());
                m_sockets.append(socket);
                connect(socket, &QWebSocket::textMessageReceived, this,
                        [this, socket](const QString &text) { onText(socket, text); });
                // The containers hold plain pointers, so a closed socket has to leave all three
                // before it is deleted. One left in m_topics would make a later publish send to
                // freed memory.
                connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                    m_sockets.removeAll(socket);
                    // Mail that nobody has taken goes with its publisher, so a client that
                    // publishes and then disconnects leaves nothing for a later subscriber.
                    for (auto &waiting : m_mailbox)
                        waiting.removeIf([socket](const auto &entry) { return entry.first == socket; });
                    for (auto &subscribers : m_topics)
                        subscribers.removeAll(socket);
                    socket->deleteLater();
                });
            }
        });
    }

    ~RelayStub() override
    {
        // Deleting an open socket can emit disconnected, whose handler would change m_sockets and
        // queue a second deletion. Hence the copy, and the cut connections before each delete.
        const auto sockets = m_sockets;
        for (QWebSocket *socket : sockets) {
            socket->disconnect(this);
            delete socket;
        }
    }

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort())); }
    // Closes every connection, as a relay restart would.
    void dropAll()
    {
        // abort() can run the disconnected handler at once, which edits m_sockets, so the loop
        // needs its own copy. The server keeps listening: a client can return to the same url(),
        // but its subscriptions are gone.
        const auto sockets = m_sockets;
        for (QWebSocket *socket : sockets)
            socket->abort();
    }

    // Tested after acknowledgements are counted and before a method is handled, so a request met
    // with silence also changes no subscription and isn't recorded.
    bool silent = false; // answer nothing
    // The URL of each connection with its query, in order of arrival; a reconnect adds another
    // entry.
    QList<QUrl> m_requests;
    QList<QJsonObject> m_published;
    int acks = 0;
    // Counts topics, not requests: a batch of three adds three, and subscribing again to a known
    // topic still adds one.
    int subscribes = 0;

Q_SIGNALS:
    void published();

private:
    void send(QWebSocket *socket, const QJsonObject &object)
    {
        socket->sendTextMessage(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    }

    void onText(QWebSocket *socket, const QString &text)
    {
        // Text that isn't a JSON object becomes an empty object, has no method and so ends below
        // without a reply.
        const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
        const QJsonValue id = message.value(QStringLiteral("id"));
        const QString method = message.value(QStringLiteral("method")).toString();
        const QJsonObject params = message.value(QStringLiteral("params")).toObject();
        if (method.isEmpty()) {
            if (message.value(QStringLiteral("result")) == QJsonValue(true))
                ++acks;
            return;
        }
        if (silent)
            return;
        QJsonObject reply{{QStringLiteral("id"), id}, {QStringLiteral("jsonrpc"), QStringLiteral("2.0")}};
        const QString topic = params.value(QStringLiteral("topic")).toString();
        if (method == QStringLiteral("irn_subscribe")) {
            // subscribe() sends waiting messages at once, so a client can receive irn_subscription
            // before the reply to its own subscribe request.
            reply.insert(QStringLiteral("result"), subscribe(socket, topic));
        } else if (method == QStringLiteral("irn_batchSubscribe")) {
            QJsonArray ids;
            for (const QJsonValue &each : params.value(QStringLiteral("topics")).toArray())
                ids.append(subscribe(socket, each.toString()));
            reply.insert(QStringLiteral("result"), ids);
        } else if (method == QStringLiteral("irn_unsubscribe")) {
            m_topics[topic].removeAll(socket);
            reply.insert(QStringLiteral("result"), true);
        } else if (method == QStringLiteral("irn_batchUnsubscribe")) {
            for (const QJsonValue &each : params.value(QStringLiteral("subscriptions")).toArray())
                m_topics[each.toObject().value(QStringLiteral("topic")).toString()].removeAll(socket);
            reply.insert(QStringLiteral("result"), true);
        } else if (method == QStringLiteral("irn_batchFetchMessages")) {
            // Waiting messages are handed over by subscribe() instead, so a fetch finds nothing
            // and hasMore ends the client's paging.
            reply.insert(QStringLiteral("result"), QJsonObject{{QStringLiteral("messages"), QJsonArray()},
                                                               {QStringLiteral("hasMore"), false}});
        } else if (method == QStringLiteral("irn_publish")) {
            m_published.append(params);
            reply.insert(QStringLiteral("result"), true);
            bool delivered = false;
            // If the publisher is the topic's only subscriber, delivered stays false and the
            // message goes to the mailbox.
            for (QWebSocket *subscriber : m_topics.value(topic)) {
                if (subscriber != socket) {
                    deliver(subscriber, topic, params);
                    delivered = true;
                }
            }
            // Kept for a subscriber still to come, as the relay keeps messages for their ttl.
            if (!delivered)
                m_mailbox[topic].append({socket, params});
            // Emitted once the message is recorded and passed on, but before the publisher gets
            // its own reply.
            Q_EMIT published();
        } else {
            reply.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), -32601},
                                                              {QStringLiteral("message"), QStringLiteral("Method not found")}});
        }
        send(socket, reply);
    }

    QString subscribe(QWebSocket *socket, const QString &topic)
    {
        ++subscribes;
        // A socket stands once per topic; a second entry would bring it each message twice.
        if (!m_topics[topic].contains(socket))
            m_topics[topic].append(socket);
        // take() empties the topic's mail, so a waiting message reaches one subscriber only. If A
        // publishes and then subscribes, its message is put back; when B subscribes, B gets it.
        const auto waiting = m_mailbox.take(topic);
        for (const auto &[publisher, params] : waiting) {
            if (publisher != socket)
                deliver(socket, topic, params);
            else
                m_mailbox[topic].append({publisher, params});
        }
        // deliver() builds the same id from the topic, so a client can match pushed messages to
        // this reply.
        return QStringLiteral("sub-") + topic.left(8);
    }

    void deliver(QWebSocket *subscriber, const QString &topic, const QJsonObject &params)
    {
        QJsonObject data{{QStringLiteral("topic"), topic},
                         {QStringLiteral("message"), params.value(QStringLiteral("message"))},
                         {QStringLiteral("publishedAt"), qint64(1700000000000)},
                         {QStringLiteral("tag"), params.value(QStringLiteral("tag"))}};
        send(subscriber, {{QStringLiteral("id"), ++m_nextId},
                          {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                          {QStringLiteral("method"), QStringLiteral("irn_subscription")},
                          {QStringLiteral("params"),
                           QJsonObject{{QStringLiteral("id"), QString(QStringLiteral("sub-") + topic.left(8))},
                                       {QStringLiteral("data"), data}}}});
    }

    // By topic, the publishing socket with the full params of its publish. The pointer is only
    // compared, never followed.
    QHash<QString, QList<std::pair<QWebSocket *, QJsonObject>>> m_mailbox;
    QWebSocketServer m_server;
    QList<QWebSocket *> m_sockets;
    QHash<QString, QList<QWebSocket *>> m_topics;
    // Raised for each pushed message across all sockets, so ids don't repeat within one stub. The
    // range is below 2^53 (about 9.007e15), so a peer that reads JSON numbers as doubles keeps
    // them exact.
    qint64 m_nextId = 1700000000000000;
};
