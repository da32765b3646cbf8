#pragma once

#include "cacao.h"
#include "pairinguri.h"
#include "x25519keypair.h"

#include <platform/result.h>

#include <QHash>
#include <QObject>

#include <QCoroTask>

namespace Vorlet::WalletConnect {

class PairingEngine;
class PeerChannel;
class RelayClient;
struct RpcMessage;

// What a sign-in asks of the wallet.
struct AuthRequestParams
{
    QString domain;
    QString aud;
    QString nonce;
    QString statement;
    QString chainId = QStringLiteral("eip155:1");
    QStringList resources;
    QString exp; // optional, ISO 8601
};

// The wallet's answer to one sign-in: a verified CACAO, or why there is none.
struct AuthResponse
{
    qint64 id = 0;
    QString pairingTopic; // the pairing the request was sent on
    std::optional<Cacao> cacao;
    Error error;
};

// Sign-in requests (wc_authRequest) and their answers. The wallet answers on a topic of its
// own derived from a key pair made for the request, sealed to that key (a type-1 envelope). An
// answer counts only when it belongs to a request of ours, arrives on that request's topic, and
// its CACAO matches the request and carries an EIP-191 signature by its issuer.
class AuthEngine final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthEngine)
public:
    static constexpr qint64 clockSkew = 300;

    struct Request
    {
        PairingUri uri; // empty topic when an existing pairing was used
        qint64 id = 0;
    };

    AuthEngine(RelayClient &relay, PeerChannel &channel, PairingEngine &pairing,
               QObject *parent = nullptr);

    [[nodiscard]] QCoro::Task<Result<Request>> request(AuthRequestParams params,
                                                       QString pairingTopic = {});

    // The checks of an answer against its request, `now` in seconds since the epoch.
    [[nodiscard]] static Result<> verify(const Cacao &cacao, const AuthRequestParams &request,
                                         qint64 sentAt, qint64 now);

Q_SIGNALS:
    void authResponse(const Vorlet::WalletConnect::AuthResponse &response);

private:
    struct Pending
    {
        AuthRequestParams params;
        QString pairingTopic;
        QString responseTopic;
        qint64 sentAt = 0;
    };

    void onResponse(const QString &topic, const RpcMessage &response);
    QCoro::Task<> unsubscribeQuietly(QString topic);

    RelayClient &m_relay;
    PeerChannel &m_channel;
    PairingEngine &m_pairing;
    QHash<qint64, Pending> m_pending;
};

} // namespace Vorlet::WalletConnect

Q_DECLARE_METATYPE(Vorlet::WalletConnect::AuthResponse)
