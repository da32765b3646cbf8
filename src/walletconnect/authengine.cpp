/*
 * Asks a wallet to sign in over a pairing and checks the signed answer against what was asked.
 * request() makes a fresh key pair, listens on the topic derived from its public key, sends the
 * request and stores its terms under the message id. onResponse() finds those terms by id and
 * topic, runs verify() on a result that parses, and emits authResponse with either the cacao or an
 * error. The first matching response uses up the stored terms, so a repeat of it is ignored.
 */
#include "authengine.h"

#include "cryptobytes.h"
#include "pairingengine.h"
#include "peerchannel.h"
#include "protocolmethod.h"
#include "relayclient.h"
#include "signaturecheck.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace Vorlet::WalletConnect {

Q_LOGGING_CATEGORY(lcAuth, "WalletConnectAuth")

static tl::unexpected<Error> refused(const QString &detail)
{
    return fail(ErrorCode::Denied, u"The wallet's sign-in was not accepted."_s, detail);
}

AuthEngine::AuthEngine(RelayClient &relay, PeerChannel &channel, PairingEngine &pairing,
                       QObject *parent)
    : QObject(parent), m_relay(relay), m_channel(channel), m_pairing(pairing)
{
    connect(&m_channel, &PeerChannel::responseReceived, this, &AuthEngine::onResponse);
}

QCoro::Task<Result<AuthEngine::Request>> AuthEngine::request(AuthRequestParams params,
                                                             QString pairingTopic)
{
    Request request;
    // Without a topic a new pairing is made and its URI handed back in the result; with one, the
    // request goes over that pairing and uri keeps its default.
    if (pairingTopic.isEmpty()) {
        const QList<QStringList> methods{{QString::fromLatin1(Methods::AuthRequest.name)}};
        auto uri = co_await m_pairing.create(methods);
        if (!uri)
            co_return fail(uri.error());
        request.uri = *uri;
        pairingTopic = uri->topic;
    }
    auto keys = X25519KeyPair::generate();
    if (!keys)
        co_return fail(keys.error());
    const QString responseTopic = CryptoBytes::topicOf(keys->publicKey());
    // The key is registered before subscribing, and the subscription made before sending, so that
    // an early answer finds both in place. A failed subscription takes the key out again.
    m_channel.setReceiverKey(responseTopic, *keys);
    auto subscribed = co_await m_relay.subscribe(responseTopic);
    if (!subscribed) {
        m_channel.forget(responseTopic);
        co_return fail(subscribed.error());
    }
    // One clock reading serves as issue time, as base of the expiry and, kept in Pending, as the
    // lower bound for the answer's "iat". With sentAt 1000 and a ttlSeconds of 300,
    // expiryTimestamp would be 1300.
    const qint64 sentAt = QDateTime::currentSecsSinceEpoch();
    QJsonObject payload{{u"type"_s, u"eip4361"_s},
                        {u"chainId"_s, params.chainId},
                        {u"domain"_s, params.domain},
                        {u"aud"_s, params.aud},
                        {u"version"_s, u"1"_s},
                        {u"nonce"_s, params.nonce},
                        {u"iat"_s, QDateTime::fromSecsSinceEpoch(sentAt, Qt::UTC).toString(Qt::ISODate)}};
    if (!params.statement.isEmpty())
        payload.insert(u"statement"_s, params.statement);
    if (!params.resources.isEmpty())
        payload.insert(u"resources"_s, QJsonArray::fromStringList(params.resources));
    if (!params.exp.isEmpty())
        payload.insert(u"exp"_s, params.exp);
    const QJsonValue body = QJsonObject{
        {u"payloadParams"_s, payload},
        {u"requester"_s,
         QJsonObject{{u"publicKey"_s, QString::fromLatin1(keys->publicKey().toHex())},
                     {u"metadata"_s, m_pairing.metadata().toJson()}}},
        {u"expiryTimestamp"_s, sentAt + Methods::AuthRequest.ttlSeconds}};
    auto id = co_await m_channel.send(pairingTopic, Methods::AuthRequest, body);
    if (!id)
        co_return fail(id.error());
    m_pending.insert(*id, Pending{params, pairingTopic, responseTopic, sentAt});
    request.id = *id;
    co_return request;
}

// Drops any milliseconds; gives nullopt for text that is not an ISO date, which verify() refuses.
static std::optional<qint64> secondsOf(const QString &iso)
{
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time.toSecsSinceEpoch();
}

Result<> AuthEngine::verify(const Cacao &cacao, const AuthRequestParams &request, qint64 sentAt,
                            qint64 now)
{
    if (cacao.headerType != u"eip4361"_s)
        return refused(u"not an EIP-4361 sign-in"_s);
    if (cacao.domain != request.domain || cacao.aud != request.aud
        || cacao.nonce != request.nonce)
        return refused(u"domain, audience or nonce differ from the request"_s);
    const auto issuer = Cacao::parseIssuer(cacao.iss);
    // The issuer's chain id lacks the namespace, so "1" becomes "eip155:1" before the comparison.
    if (!issuer || u"eip155:"_s + issuer->chainId != request.chainId)
        return refused(u"issuer is not an account on the requested chain"_s);
    const auto issuedAt = secondsOf(cacao.iat);
    // The skew widens both ends: sent at 1000 and checked at 1060, a skew of 30 would allow "iat"
    // from 970 to 1090 inclusive.
    if (!issuedAt || *issuedAt < sentAt - clockSkew || *issuedAt > now + clockSkew)
        return refused(u"issued-at time out of range"_s);
    if (!cacao.exp.isEmpty()) {
        const auto expiry = secondsOf(cacao.exp);
        // No skew applies here: an expiry equal to now is already refused.
        if (!expiry || *expiry <= now)
            return refused(u"expired"_s);
    }
    if (!cacao.nbf.isEmpty()) {
        const auto notBefore = secondsOf(cacao.nbf);
        if (!notBefore || *notBefore > now + clockSkew)
            return refused(u"not valid yet"_s);
    }
    // Contract-wallet signatures would need a chain call; they are not taken.
    if (cacao.signatureType != u"eip191"_s)
        return refused(u"signature type not supported"_s);
    // The signature has to match the issuer's address for one of the two message forms. A form
    // that can't be built ends the check with its own error.
    for (const auto form : {Cacao::MessageForm::Full, Cacao::MessageForm::Sdk}) {
        auto message = cacao.message(form);
        if (!message)
            return fail(message.error());
        if (SignatureCheck::signedBy(cacao.signature, message->toUtf8(), issuer->address))
            return {};
    }
    return refused(u"signature does not match the issuer"_s);
}

void AuthEngine::onResponse(const QString &topic, const RpcMessage &response)
{
    const auto it = m_pending.constFind(response.id);
    if (it == m_pending.constEnd() || it->responseTopic != topic)
        return;
    // Copied because erase() invalidates the iterator and verify() still needs the terms.
    const Pending pending = *it;
    m_pending.erase(it);
    m_channel.forget(topic);
    AuthResponse answer;
    answer.id = response.id;
    answer.pairingTopic = pending.pairingTopic;
    if (response.kind == RpcMessage::Kind::Error) {
        answer.error = Error{ErrorCode::Denied, response.errorMessage, {}};
    } else if (auto cacao = Cacao::fromJson(response.result.toObject()); !cacao) {
        answer.error = cacao.error();
    } else if (auto verified = verify(*cacao, pending.params, pending.sentAt,
                                      QDateTime::currentSecsSinceEpoch());
               !verified) {
        qCInfo(lcAuth) << "sign-in refused:" << verified.error().detail;
        answer.error = verified.error();
    } else {
        answer.cacao = *cacao;
    }
    // Emitted before the unsubscribe starts, so the answer does not wait for the relay.
    Q_EMIT authResponse(answer);
    unsubscribeQuietly(topic);
}

// Takes the topic by value, as the coroutine can outlive the caller's reference. A failure is only
// logged.
QCoro::Task<> AuthEngine::unsubscribeQuietly(QString topic)
{
    auto done = co_await m_relay.unsubscribe(topic);
    if (!done)
        qCDebug(lcAuth) << "not unsubscribed from" << CryptoBytes::shortTopic(topic);
}

} // namespace Vorlet::WalletConnect
