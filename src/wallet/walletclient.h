#pragma once

#include <walletconnect/authengine.h>
#include <walletconnect/clientrecords.h>
#include <walletconnect/signengine.h>

#include <platform/result.h>

#include <QList>
#include <QObject>

#include <QCoroTask>

#include <optional>

namespace Vorlet::Wallet {

// What the wallet manager asks of its WalletConnect 2 client: the streams of the sign and
// sign-in parts as signals, and the few operations on pairings and sessions. The application's
// client is WalletConnectClientAdapter; tests script their own.
class WalletClient : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WalletClient)
public:
    explicit WalletClient(QObject *parent = nullptr) : QObject(parent) {}
    ~WalletClient() override = default;

    virtual QList<WalletConnect::Pairing> pairings() const = 0;
    // Completes when the peer answers, fails otherwise.
    virtual QCoro::Task<Result<>> ping(QString pairingTopic) = 0;
    virtual QCoro::Task<Result<>> disconnectPairing(QString pairingTopic) = 0;

    virtual QList<WalletConnect::Session> sessions() const = 0;
    virtual QCoro::Task<Result<>> disconnectSession(QString topic) = 0;
    // Forgets every local session.
    virtual Result<> cleanup() = 0;
    // The request sent with this id, while it is kept.
    virtual std::optional<WalletConnect::RequestRecord> history(qint64 id) const = 0;

Q_SIGNALS:
    // Only sessions that answer a proposal of ours.
    void sessionSettled(const Vorlet::WalletConnect::Session &session);
    void sessionDeleted(const QString &topic, const QString &reason);
    void sessionRejected(qint64 proposalId, const QString &reason);
    void sessionEvent(const QString &name, const QJsonValue &data, const QString &topic,
                      const QString &chainId);
    // Only answers to requests of ours on their session.
    void sessionResponse(const Vorlet::WalletConnect::SessionResponse &response);
    // Only answers to sign-ins of ours whose CACAO was verified (else the error).
    void authResponse(const Vorlet::WalletConnect::AuthResponse &response);
};

} // namespace Vorlet::Wallet
