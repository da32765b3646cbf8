#pragma once

#include "relayidentity.h"
#include "rpcmessage.h"

#include <platform/result.h>

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace Vorlet::WalletConnect {

// The client's connection to a relay (the "irn" JSON-RPC over one WebSocket): it signs in with
// the relay token, subscribes to topics, publishes sealed messages and acknowledges what the
// relay delivers. It keeps the connection itself: a lost connection or a missed heartbeat
// reconnects with a growing pause (1 s doubling up to 30 s) and subscribes every topic again.
// It lives on one thread; its calls and signals stay there.
class RelayClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RelayClient)
public:
    static constexpr char defaultRelayUrl[] = "wss://relay.walletconnect.com";
    // The setting that names another relay; the public relay when it is empty.
    static constexpr char relayUrlSettingKey[] = "VorletWalletConnectRelayURLKey";
    static QUrl relayUrlFromSettings();

    RelayClient(const QUrl &relayUrl, const QString &projectId, RelayIdentity identity,
                QObject *parent = nullptr);
    ~RelayClient() override;

    // The address the socket opens: the relay with "auth" (a fresh token), "projectId" and "ua".
    [[nodiscard]] Result<QUrl> connectionUrl() const;

    void open();
    void close();
    bool isConnected() const;

    // The relay's subscription id. A topic stays subscribed across reconnections.
    [[nodiscard]] QCoro::Task<Result<QString>> subscribe(QString topic);
    [[nodiscard]] QCoro::Task<Result<>> unsubscribe(QString topic);
    [[nodiscard]] QCoro::Task<Result<>> publish(QString topic, QString message, int ttlSeconds,
                                                int tag, bool prompt = false);
    QList<QString> topics() const { return m_subscriptions.keys(); }

    // For tests: the time to wait for the relay's answer and for a heartbeat's pong.
    void setTimeouts(std::chrono::milliseconds request, std::chrono::milliseconds heartbeat);

Q_SIGNALS:
    void connected();
    void disconnected();
    // One message the relay delivered on a subscribed topic (acknowledged already).
    void messageReceived(const QString &topic, const QString &message, qint64 publishedAt,
                         int tag);

private:
    class PendingCall;

    QCoro::Task<Result<QJsonValue>> call(const char *name, QJsonObject params);
    void onText(const QString &text);
    void onConnected();
    void onDisconnected();
    void scheduleReconnect();
    void resubscribe();
    QCoro::Task<> resubscribeTopic(QString topic);
    void sendHeartbeat();

    QUrl m_relayUrl;
    QString m_projectId;
    RelayIdentity m_identity;
    QWebSocket m_socket;
    QTimer m_reconnectTimer;
    QTimer m_heartbeatTimer;
    QTimer m_pongTimer;
    std::chrono::milliseconds m_requestTimeout{10000};
    std::chrono::milliseconds m_backoff{1000};
    bool m_wanted = false;
    QHash<QString, QString> m_subscriptions; // topic -> subscription id
    QHash<qint64, PendingCall *> m_pending;
};

} // namespace Vorlet::WalletConnect
