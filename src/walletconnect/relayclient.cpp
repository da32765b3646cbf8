/*
 * Runs JSON-RPC over one WebSocket to the relay and keeps that connection alive. A call opens the
 * socket if needed, sends its request under a new id and sleeps until onText() finds the answer's
 * id in the table of pending calls, the connection drops or the time runs out. Messages the relay
 * pushes are acknowledged and passed on as a signal if their topic is subscribed. The subscription
 * table outlives a connection: after each connect its topics are subscribed again. A lost
 * connection is retried with growing pauses for as long as it is wanted.
 */
#include "relayclient.h"

#include "cryptobytes.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QSettings>
#include <QUrlQuery>

#include <platform/nextemission.h>

#include <QCoroSignal>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace Vorlet::WalletConnect {

Q_LOGGING_CATEGORY(lcRelay, "WalletConnectRelay")

static constexpr qint64 TokenLifetime = 86400;
static constexpr auto MaxBackoff = 30s;

// One request waiting for the relay's answer.
class RelayClient::PendingCall final : public QObject
{
    Q_OBJECT
public:
    // Has to be set before answered() is emitted, because the woken call() reads it.
    RpcMessage answer;
Q_SIGNALS:
    void answered();
};

QUrl RelayClient::relayUrlFromSettings()
{
    // A missing setting and an empty one both give the default address.
    const QString url = QSettings().value(QLatin1StringView(relayUrlSettingKey)).toString();
    return QUrl(url.isEmpty() ? QString::fromLatin1(defaultRelayUrl) : url);
}

RelayClient::RelayClient(const QUrl &relayUrl, const QString &projectId, RelayIdentity identity,
                         QObject *parent)
    : QObject(parent), m_relayUrl(relayUrl), m_projectId(projectId),
      m_identity(std::move(identity))
{
    m_reconnectTimer.setSingleShot(true);
    m_pongTimer.setSingleShot(true);
    m_heartbeatTimer.setInterval(30s);
    m_pongTimer.setInterval(10s);
    connect(&m_socket, &QWebSocket::connected, this, &RelayClient::onConnected);
    connect(&m_socket, &QWebSocket::disconnected, this, &RelayClient::onDisconnected);
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &RelayClient::onText);
    connect(&m_socket, &QWebSocket::pong, this, [this] { m_pongTimer.stop(); });
    connect(&m_reconnectTimer, &QTimer::timeout, this, &RelayClient::open);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &RelayClient::sendHeartbeat);
    connect(&m_pongTimer, &QTimer::timeout, this, [this] {
        qCInfo(lcRelay) << "relay heartbeat missed; reconnecting";
        // Aborted rather than closed, as a relay that sends no pong may not answer a closing
        // handshake either. The disconnect that follows ends the calls in flight and starts the
        // reconnect.
        m_socket.abort();
    });
}

RelayClient::~RelayClient()
{
    m_wanted = false;
    // The signals are cut first, so that the abort does not run onDisconnected() on an object
    // being destroyed.
    m_socket.disconnect(this);
    m_socket.abort();
}

void RelayClient::setTimeouts(std::chrono::milliseconds request, std::chrono::milliseconds heartbeat)
{
    m_requestTimeout = request;
    // Both timers get the same value here, so a pong may then take as long as the gap between two
    // pings; the constructor sets 30 s and 10 s.
    m_heartbeatTimer.setInterval(heartbeat);
    m_pongTimer.setInterval(heartbeat);
}

Result<QUrl> RelayClient::connectionUrl() const
{
    const QString subject = QString::fromLatin1(CryptoBytes::random(32).toHex());
    // A new token with a random subject is signed for each connection, so a reconnect does not
    // depend on the age of an earlier one. It names the relay URL as configured, before the path
    // and query are added below.
    auto token = m_identity.signJwt(subject, m_relayUrl.toString(QUrl::FullyEncoded),
                                    QDateTime::currentSecsSinceEpoch(), TokenLifetime);
    if (!token)
        return fail(token.error());
    QUrl url = m_relayUrl;
    if (url.path().isEmpty())
        url.setPath(u"/"_s);
    QUrlQuery query;
    query.addQueryItem(u"auth"_s, *token);
    query.addQueryItem(u"projectId"_s, QString::fromLatin1(QUrl::toPercentEncoding(m_projectId)));
    query.addQueryItem(u"ua"_s, u"wc-2/cpp-2.0/linux/vorlet"_s);
    url.setQuery(query);
    return url;
}

void RelayClient::open()
{
    // Set before the state test, so that a call made while the socket is still closing lets
    // onDisconnected() reconnect.
    m_wanted = true;
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        return;
    auto url = connectionUrl();
    if (!url) {
        qCWarning(lcRelay) << "relay token not made:" << url.error().detail;
        return;
    }
    qCInfo(lcRelay) << "connecting to relay" << m_relayUrl.host();
    m_socket.open(*url);
}

void RelayClient::close()
{
    // Cleared before the socket closes, or onDisconnected() would schedule a new connection.
    // Stopping the timer covers a reconnect that is already scheduled.
    m_wanted = false;
    m_reconnectTimer.stop();
    m_socket.close();
}

bool RelayClient::isConnected() const
{
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

void RelayClient::onConnected()
{
    qCInfo(lcRelay) << "relay connected";
    m_backoff = 1s;
    m_heartbeatTimer.start();
    // Runs before connected() is emitted, so the subscribe requests for the saved topics go out
    // ahead of the calls waiting for that signal.
    resubscribe();
    Q_EMIT connected();
}

void RelayClient::onDisconnected()
{
    m_heartbeatTimer.stop();
    m_pongTimer.stop();
    // Calls in flight get no answer on this connection.
    const auto pending = m_pending;
    // Walks a copy, because a call woken by answered() removes its own entry from m_pending. The
    // error lets it fail now instead of sitting out its timeout.
    for (PendingCall *call : pending) {
        call->answer = RpcMessage::error(0, -32000, u"relay disconnected"_s);
        Q_EMIT call->answered();
    }
    Q_EMIT disconnected();
    if (m_wanted)
        scheduleReconnect();
}

void RelayClient::scheduleReconnect()
{
    qCInfo(lcRelay) << "relay reconnecting in" << m_backoff.count() << "ms";
    m_reconnectTimer.start(m_backoff);
    // After a connection that worked, the pauses are 1, 2, 4, 8 and 16 s and then 30 s, where 32
    // is cut to the maximum.
    m_backoff = std::min<std::chrono::milliseconds>(m_backoff * 2, MaxBackoff);
}

void RelayClient::sendHeartbeat()
{
    if (!isConnected())
        return;
    m_socket.ping();
    // A running timer is not restarted. With a heartbeat as short as the pong wait, each new ping
    // would otherwise push the deadline on and a dead connection would go unnoticed.
    if (!m_pongTimer.isActive())
        m_pongTimer.start();
}

void RelayClient::resubscribe()
{
    const QList<QString> topics = m_subscriptions.keys();
    for (const QString &topic : topics)
        resubscribeTopic(topic);
}

QCoro::Task<> RelayClient::resubscribeTopic(QString topic)
{
    const QJsonObject params{{u"topic"_s, topic}};
    auto answer = co_await call("irn_subscribe", params);
    // The topic may have been unsubscribed during the wait, and inserting it then would bring it
    // back. The new id replaces the old one because unsubscribe() has to send it.
    if (answer && answer->isString() && m_subscriptions.contains(topic))
        m_subscriptions.insert(topic, answer->toString());
    else if (!answer)
        qCWarning(lcRelay) << "resubscribe failed for" << CryptoBytes::shortTopic(topic);
}

QCoro::Task<Result<QJsonValue>> RelayClient::call(const char *name, QJsonObject params)
{
    const QString method = QString::fromLatin1(name);
    if (!isConnected()) {
        open();
        // This wait and the one for the answer each get the full timeout, so a call can last about
        // twice m_requestTimeout.
        const bool up = co_await nextEmission(this, &RelayClient::connected, m_requestTimeout);
        if (!up)
            co_return fail(ErrorCode::Network, u"The wallet relay cannot be reached."_s,
                           m_relayUrl.host());
    }
    const qint64 id = RpcMessage::nextId();
    auto pending = std::make_unique<PendingCall>();
    // The map holds a bare pointer to an object this coroutine owns, so the entry has to be gone
    // before the coroutine ends. It is made before the send so that the answer finds it.
    m_pending.insert(id, pending.get());
    m_socket.sendTextMessage(QString::fromUtf8(RpcMessage::request(id, method, params).encode()));
    const auto answered = co_await qCoro(pending.get(), &PendingCall::answered, m_requestTimeout);
    m_pending.remove(id);
    if (!answered)
        co_return fail(ErrorCode::Timeout, u"The wallet relay did not answer."_s, method);
    if (pending->answer.kind == RpcMessage::Kind::Error)
        co_return fail(ErrorCode::Network, u"The wallet relay refused a request."_s,
                       method + u": "_s + pending->answer.errorMessage);
    co_return pending->answer.result;
}

QCoro::Task<Result<QString>> RelayClient::subscribe(QString topic)
{
    // Taken at once: the relay may deliver stored messages before it answers.
    const bool known = m_subscriptions.contains(topic);
    // The empty id marks a subscription the relay has not confirmed yet; the key alone is enough
    // for onText() to pass messages on.
    if (!known)
        m_subscriptions.insert(topic, QString());
    const QJsonObject params{{u"topic"_s, topic}};
    auto answer = co_await call("irn_subscribe", params);
    if (!answer) {
        // Only an entry made by this call is taken back, so a failed repeat leaves an earlier
        // subscription in place.
        if (!known)
            m_subscriptions.remove(topic);
        co_return fail(answer.error());
    }
    if (!answer->isString())
        co_return fail(ErrorCode::Parse, u"The wallet relay answered in an unknown form."_s,
                       u"irn_subscribe"_s);
    m_subscriptions.insert(topic, answer->toString());
    co_return answer->toString();
}

QCoro::Task<Result<>> RelayClient::unsubscribe(QString topic)
{
    // Taken out before the relay is asked, so messages on the topic are dropped from now on and a
    // reconnect does not subscribe it again, even if the request fails. An unknown topic or one
    // without an id counts as done.
    const QString id = m_subscriptions.take(topic);
    if (id.isEmpty())
        co_return Result<>();
    const QJsonObject params{{u"topic"_s, topic}, {u"id"_s, id}};
    auto answer = co_await call("irn_unsubscribe", params);
    if (!answer)
        co_return fail(answer.error());
    co_return Result<>();
}

QCoro::Task<Result<>> RelayClient::publish(QString topic, QString message, int ttlSeconds, int tag,
                                           bool prompt)
{
    QJsonObject params{{u"topic"_s, topic},
                       {u"message"_s, message},
                       {u"ttl"_s, ttlSeconds},
                       {u"tag"_s, tag}};
    if (prompt)
        params.insert(u"prompt"_s, true);
    auto answer = co_await call("irn_publish", params);
    if (!answer)
        co_return fail(answer.error());
    co_return Result<>();
}

void RelayClient::onText(const QString &text)
{
    auto message = RpcMessage::decode(text.toUtf8());
    if (!message) {
        qCDebug(lcRelay) << "unreadable relay message dropped";
        return;
    }
    if (message->kind != RpcMessage::Kind::Request) {
        // An answer whose call has already timed out finds no entry and is ignored.
        if (PendingCall *call = m_pending.value(message->id)) {
            call->answer = *message;
            Q_EMIT call->answered();
        }
        return;
    }
    if (message->method != u"irn_subscription"_s) {
        // Other requests get the JSON-RPC "method not found" error, so the relay is not left
        // without an answer.
        m_socket.sendTextMessage(QString::fromUtf8(
            RpcMessage::error(message->id, -32601, u"Method not found"_s).encode()));
        return;
    }
    // Missing or wrongly typed parts turn into empty values here, so a malformed push is still
    // acknowledged and then dropped by the check below.
    const QJsonObject data = message->params.toObject().value(u"data"_s).toObject();
    const QString topic = data.value(u"topic"_s).toString();
    const QString sealed = data.value(u"message"_s).toString();
    // Acknowledged in any case, so the relay stops delivering it.
    m_socket.sendTextMessage(QString::fromUtf8(RpcMessage::response(message->id, true).encode()));
    if (!m_subscriptions.contains(topic) || sealed.isEmpty())
        return;
    Q_EMIT messageReceived(topic, sealed, data.value(u"publishedAt"_s).toInteger(),
                           data.value(u"tag"_s).toInt());
}

} // namespace Vorlet::WalletConnect

#include "relayclient.moc"
