#pragma once

#include "clientrecords.h"
#include "pairinguri.h"
#include "rpcmessage.h"
#include "x25519keypair.h"

#include <platform/result.h>

#include <QHash>
#include <QObject>
#include <QTimer>

#include <QCoroTask>

#include <functional>

namespace Vorlet::WalletConnect {

class PairingEngine;
class PeerChannel;
class RelayClient;

// The answer to a request sent over a session.
struct SessionResponse
{
    qint64 id = 0;
    QString topic;
    QString chainId;
    RpcMessage answer; // a result or an error
};

// Sessions with wallets, from this side (the application asking a wallet to connect): proposes
// over a pairing, takes the wallet's settlement only for its own proposals, follows updates,
// extensions, events and deletions, sends requests and keeps their history until they expire.
class SignEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SignEngine)
public:
    static constexpr qint64 maxSessionLifetime = 7 * 86400;

    struct Connection
    {
        PairingUri uri;
        qint64 proposalId = 0;
    };

    SignEngine(RelayClient &relay, PeerChannel &channel, PairingEngine &pairing,
               QObject *parent = nullptr);

    // Makes a pairing (or uses `pairingTopic`) and sends the proposal; the wallet answers
    // through sessionSettled or sessionRejected.
    [[nodiscard]] QCoro::Task<Result<Connection>> connect(QJsonObject requiredNamespaces,
                                                          QJsonObject optionalNamespaces,
                                                          QString pairingTopic = {});
    QList<Session> sessions() const;
    [[nodiscard]] QCoro::Task<Result<>> disconnect(QString topic);
    // Forgets every local session without telling the wallets.
    [[nodiscard]] Result<> cleanup();
    [[nodiscard]] QCoro::Task<Result<qint64>> request(QString topic, QString chainId,
                                                      QString method, QJsonValue params);
    std::optional<RequestRecord> history(qint64 id) const;
    QList<RequestRecord> historyRecords() const { return m_history.values(); }
    void restoreRecord(const RequestRecord &record) { m_history.insert(record.id, record); }
    [[nodiscard]] QCoro::Task<Result<>> ping(QString topic);

    // Restores a session and its key from the store.
    void restore(const Session &session, const QByteArray &symKey);
    // Drops expired sessions and request records; runs every minute by itself.
    void expire(qint64 now);

Q_SIGNALS:
    void sessionSettled(const Vorlet::WalletConnect::Session &session);
    void sessionUpdated(const Vorlet::WalletConnect::Session &session);
    void sessionDeleted(const QString &topic, const QString &reason);
    void sessionExpired(const QString &topic);
    void sessionRejected(qint64 proposalId, const QString &reason);
    void sessionEvent(const QString &name, const QJsonValue &data, const QString &topic,
                      const QString &chainId);
    void sessionResponse(const Vorlet::WalletConnect::SessionResponse &response);
    void sessionsChanged();

private:
    struct Proposal
    {
        qint64 id = 0;
        QString pairingTopic;
        X25519KeyPair keys;
        QJsonObject requiredNamespaces;
        QJsonObject optionalNamespaces;
        QString responderPublicKey;
    };

    void onRequest(const QString &topic, const RpcMessage &request);
    void onResponse(const QString &topic, const RpcMessage &response);
    QCoro::Task<> acceptProposalAnswer(Proposal proposal, RpcMessage response);
    QCoro::Task<> handle(QString topic, RpcMessage request);
    // The answer to a peer's request; `after` holds what to do once it is sent.
    RpcMessage answerFor(const QString &topic, const RpcMessage &request,
                         std::function<void()> &after);
    QCoro::Task<> unsubscribeQuietly(QString topic);
    QCoro::Task<> reply(QString topic, QString method, RpcMessage response);
    [[nodiscard]] Result<Session> settle(const QString &topic, const QJsonObject &params);
    void forget(const QString &topic);

    RelayClient &m_relay;
    PeerChannel &m_channel;
    PairingEngine &m_pairing;
    QHash<qint64, Proposal> m_proposals;       // by proposal id
    QHash<QString, Proposal> m_awaitingSettle; // by session topic
    QHash<QString, Session> m_sessions;
    QHash<qint64, RequestRecord> m_history;
    QTimer m_expiryTimer;
};

// True when `namespaces` grant every chain and method of `required` with valid accounts.
bool namespacesSatisfy(const QJsonObject &namespaces, const QJsonObject &required);

} // namespace Vorlet::WalletConnect
