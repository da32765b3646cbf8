/*
 * Keeps a table of pairings by topic and takes each one from its making, through use, to its
 * deletion by either side. The symmetric keys are held by the peer channel and the subscriptions
 * by the relay client, so adding or dropping a pairing means changing all three together. Requests
 * reach this code through the channel's signal and are answered only for topics in the table.
 */
#include "pairingengine.h"

#include "cryptobytes.h"
#include "peerchannel.h"
#include "protocolmethod.h"
#include "relayclient.h"

#include <QDateTime>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace Vorlet::WalletConnect {

Q_LOGGING_CATEGORY(lcPairing, "WalletConnectPairing")

PairingEngine::PairingEngine(RelayClient &relay, PeerChannel &channel, QObject *parent)
    : QObject(parent), m_relay(relay), m_channel(channel)
{
    connect(&m_channel, &PeerChannel::requestReceived, this, &PairingEngine::onRequest);
}

QCoro::Task<Result<PairingUri>> PairingEngine::create(QList<QStringList> methods)
{
    PairingUri uri;
    uri.symKey = CryptoBytes::random(32);
    if (uri.symKey.size() != 32)
        co_return fail(ErrorCode::Invalid, u"No key could be made for the wallet connection."_s);
    // The topic is derived from the key, so the key has to be made and its length checked first.
    uri.topic = CryptoBytes::topicOf(uri.symKey);
    uri.methods = methods;
    uri.expiryTimestamp = QDateTime::currentSecsSinceEpoch() + inactiveLifetime;
    // The key is in place before the subscribe, because the relay may deliver stored messages
    // before it confirms, and the channel cannot open them without the key.
    m_channel.setSymKey(uri.topic, uri.symKey);
    const QString topic = uri.topic;
    auto subscribed = co_await m_relay.subscribe(topic);
    if (!subscribed) {
        m_channel.forget(uri.topic);
        co_return fail(subscribed.error());
    }
    Pairing pairing;
    pairing.topic = uri.topic;
    pairing.expiry = uri.expiryTimestamp;
    m_pairings.insert(pairing.topic, pairing);
    qCInfo(lcPairing) << "pairing made" << CryptoBytes::shortTopic(pairing.topic);
    Q_EMIT pairingsChanged();
    co_return uri;
}

QList<Pairing> PairingEngine::pairings() const
{
    QList<Pairing> list = m_pairings.values();
    std::sort(list.begin(), list.end(),
              [](const Pairing &a, const Pairing &b) { return a.expiry < b.expiry; });
    return list;
}

void PairingEngine::activate(const QString &topic, const AppMetadata &peer)
{
    auto it = m_pairings.find(topic);
    if (it == m_pairings.end())
        return;
    it->active = true;
    it->peer = peer;
    // Counted afresh from now: 30 * 86400 = 2592000 seconds ahead, in place of the 300 seconds
    // given by create().
    it->expiry = QDateTime::currentSecsSinceEpoch() + activeLifetime;
    Q_EMIT pairingsChanged();
}

void PairingEngine::restore(const Pairing &pairing, const QByteArray &symKey)
{
    m_pairings.insert(pairing.topic, pairing);
    m_channel.setSymKey(pairing.topic, symKey);
    subscribeQuietly(pairing.topic);
}

// Takes the topic by value because the coroutine may go on after restore() has returned. A failure
// is only logged, and the pairing stays in the table.
QCoro::Task<> PairingEngine::subscribeQuietly(QString topic)
{
    auto subscribed = co_await m_relay.subscribe(topic);
    if (!subscribed)
        qCWarning(lcPairing) << "pairing not subscribed" << CryptoBytes::shortTopic(topic);
}

QCoro::Task<Result<>> PairingEngine::ping(QString topic)
{
    if (!m_pairings.contains(topic))
        co_return fail(ErrorCode::NotFound, u"The wallet pairing is not known."_s,
                       CryptoBytes::shortTopic(topic));
    co_return co_await m_channel.ping(topic, Methods::PairingPing);
}

QCoro::Task<Result<>> PairingEngine::disconnect(QString topic)
{
    if (!m_pairings.contains(topic))
        co_return fail(ErrorCode::NotFound, u"The wallet pairing is not known."_s,
                       CryptoBytes::shortTopic(topic));
    const QJsonValue reason = QJsonObject{{u"code"_s, 6000}, {u"message"_s, u"User disconnected."_s}};
    auto sent = co_await m_channel.send(topic, Methods::PairingDelete, reason);
    // The result of the send is kept until the local state is gone, so a caller that gets its
    // error has no pairing left to clean up.
    m_pairings.remove(topic);
    (void)co_await m_relay.unsubscribe(topic);
    m_channel.forget(topic);
    Q_EMIT pairingsChanged();
    if (!sent)
        co_return fail(sent.error());
    co_return Result<>();
}

void PairingEngine::onRequest(const QString &topic, const RpcMessage &request)
{
    if (!m_pairings.contains(topic))
        return;
    if (request.method == QLatin1StringView(Methods::PairingPing.name)
        || request.method == QLatin1StringView(Methods::PairingDelete.name))
        answer(topic, request);
}

QCoro::Task<> PairingEngine::answer(QString topic, RpcMessage request)
{
    // The lookup always succeeds here: onRequest() lets only the ping and delete names through,
    // and find() lists both.
    const auto method = ProtocolMethod::find(request.method);
    const RpcMessage response = RpcMessage::response(request.id, true);
    (void)co_await m_channel.respond(topic, *method, response);
    if (request.method == QLatin1StringView(Methods::PairingDelete.name)) {
        // Done after the response is sent, since forget() removes the key that respond() seals
        // with.
        m_pairings.remove(topic);
        (void)co_await m_relay.unsubscribe(topic);
        m_channel.forget(topic);
        Q_EMIT pairingDeleted(topic);
        Q_EMIT pairingsChanged();
    }
}

} // namespace Vorlet::WalletConnect
