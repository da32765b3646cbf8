#pragma once

#include "protocolmethod.h"
#include "rpcmessage.h"
#include "x25519keypair.h"

#include <platform/result.h>

#include <QHash>
#include <QObject>

#include <QCoroTask>

#include <chrono>

namespace Vorlet::WalletConnect {

class RelayClient;

// Sealed JSON-RPC between this client and its peers over the relay. It holds the keys of the
// topics it reads (a symmetric key, or for a response topic the key pair whose public key the
// peer seals to), opens what arrives, answers requests through its signal and matches
// responses to the requests it sent.
class PeerChannel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PeerChannel)
public:
    explicit PeerChannel(RelayClient &relay, QObject *parent = nullptr);

    void setSymKey(const QString &topic, const QByteArray &symKey);
    // Messages on `topic` are type-1 envelopes sealed to `receiver`.
    void setReceiverKey(const QString &topic, const X25519KeyPair &receiver);
    void forget(const QString &topic);
    bool knows(const QString &topic) const;
    QByteArray symKey(const QString &topic) const { return m_symKeys.value(topic); }

    // Sends `method` on `topic` and waits for the peer's answer (a result or an error message).
    [[nodiscard]] QCoro::Task<Result<RpcMessage>> request(QString topic, ProtocolMethod method,
                                                          QJsonValue params,
                                                          std::chrono::milliseconds timeout);
    // Sends a request without waiting for its answer; gives its id.
    [[nodiscard]] QCoro::Task<Result<qint64>> send(QString topic, ProtocolMethod method,
                                                   QJsonValue params);
    // Publishes a sealed message on `topic` under `symKey`, of type 1 when `sender` is given.
    [[nodiscard]] QCoro::Task<Result<>> publishSealed(QString topic, QByteArray symKey,
                                                      RpcMessage message, int tag, int ttl,
                                                      std::optional<X25519KeyPair> sender = {});
    // A ping (or any request answered by true) that completes when the peer answers in 30 s.
    [[nodiscard]] QCoro::Task<Result<>> ping(QString topic, ProtocolMethod method);
    [[nodiscard]] QCoro::Task<Result<>> respond(QString topic, ProtocolMethod method,
                                                RpcMessage response);

Q_SIGNALS:
    void requestReceived(const QString &topic, const Vorlet::WalletConnect::RpcMessage &request);
    // A response to a request sent with send() or request().
    void responseReceived(const QString &topic, const Vorlet::WalletConnect::RpcMessage &response);

private:
    void onMessage(const QString &topic, const QString &sealed);

    RelayClient &m_relay;
    QHash<QString, QByteArray> m_symKeys;
    QHash<QString, X25519KeyPair> m_receivers;
    QHash<qint64, QString> m_awaited; // request id -> its topic
    QHash<qint64, RpcMessage> m_answers;
};

} // namespace Vorlet::WalletConnect
