/*
 * Carries JSON-RPC messages between the relay and the code above it, sealing on the way out and
 * opening on the way in. Outgoing messages are sealed with the topic's symmetric key and published
 * with the tag and lifetime of their method. Incoming text is decoded as an envelope, opened with
 * the key that fits its type and decoded again as a message, and a failure at any stage drops it
 * with a debug line. Requests and responses then leave through separate signals, and request()
 * uses the response signal to wake up and look for its own answer.
 */
#include "peerchannel.h"

#include "cryptobytes.h"
#include "envelope.h"
#include "relayclient.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>

#include <platform/nextemission.h>

#include <QCoroSignal>

using namespace Qt::StringLiterals;

namespace Vorlet::WalletConnect {

Q_LOGGING_CATEGORY(lcPeer, "WalletConnectPeer")

PeerChannel::PeerChannel(RelayClient &relay, QObject *parent) : QObject(parent), m_relay(relay)
{
    connect(&m_relay, &RelayClient::messageReceived, this,
            [this](const QString &topic, const QString &sealed) { onMessage(topic, sealed); });
}

void PeerChannel::setSymKey(const QString &topic, const QByteArray &symKey)
{
    m_symKeys.insert(topic, symKey);
}

void PeerChannel::setReceiverKey(const QString &topic, const X25519KeyPair &receiver)
{
    m_receivers.insert(topic, receiver);
}

void PeerChannel::forget(const QString &topic)
{
    // A request() still waiting on this topic is not ended here.
    m_symKeys.remove(topic);
    m_receivers.remove(topic);
}

bool PeerChannel::knows(const QString &topic) const
{
    return m_symKeys.contains(topic) || m_receivers.contains(topic);
}

QCoro::Task<Result<>> PeerChannel::publishSealed(QString topic, QByteArray symKey,
                                                 RpcMessage message, int tag, int ttl,
                                                 std::optional<X25519KeyPair> sender)
{
    // Only the public half of `sender` goes into the envelope. `symKey` has to be the key the
    // receiver derives from it, since nothing is derived here.
    auto sealed = sender ? Envelope::seal(message.encode(), symKey, Envelope::Type::SenderKey,
                                          sender->publicKey())
                         : Envelope::seal(message.encode(), symKey);
    if (!sealed)
        co_return fail(sealed.error());
    co_return co_await m_relay.publish(topic, *sealed, ttl, tag);
}

QCoro::Task<Result<qint64>> PeerChannel::send(QString topic, ProtocolMethod method,
                                              QJsonValue params)
{
    // Only symmetric keys are looked up, so a topic known just by its receiver key can be read but
    // not sent on.
    const QByteArray key = m_symKeys.value(topic);
    if (key.isEmpty())
        co_return fail(ErrorCode::NotFound, u"The wallet connection is not known."_s,
                       CryptoBytes::shortTopic(topic));
    const RpcMessage message =
        RpcMessage::request(RpcMessage::nextId(), QString::fromLatin1(method.name), params);
    auto published = co_await publishSealed(topic, key, message, method.requestTag,
                                            method.ttlSeconds);
    if (!published)
        co_return fail(published.error());
    co_return message.id;
}

QCoro::Task<Result<RpcMessage>> PeerChannel::request(QString topic, ProtocolMethod method,
                                                     QJsonValue params,
                                                     std::chrono::milliseconds timeout)
{
    // The clock starts before the publish, so a 30 s request whose publish takes 5 s leaves 25 s
    // for the answer.
    QDeadlineTimer deadline(timeout);
    auto id = co_await send(topic, method, params);
    if (!id)
        co_return fail(id.error());
    // The answer can come before the relay confirms the publish; such answers wait here.
    m_awaited.insert(*id, topic);
    while (!deadline.hasExpired()) {
        if (m_answers.contains(*id)) {
            m_awaited.remove(*id);
            co_return m_answers.take(*id);
        }
        // The signal fires for responses to other requests too, so waking up proves nothing about
        // this id; the loop checks m_answers again and waits for the time that remains.
        const bool answered = co_await nextEmission(this, &PeerChannel::responseReceived,
                                                    std::chrono::milliseconds(deadline.remainingTime()));
        if (!answered)
            break;
    }
    // With the id no longer awaited, a late answer is still signalled but not stored, so m_answers
    // does not grow with answers nobody takes.
    m_awaited.remove(*id);
    m_answers.remove(*id);
    co_return fail(ErrorCode::Timeout, u"The wallet did not answer."_s,
                   QString::fromLatin1(method.name));
}

QCoro::Task<Result<>> PeerChannel::ping(QString topic, ProtocolMethod method)
{
    const QJsonValue params = QJsonObject();
    const auto timeout = std::chrono::milliseconds(std::chrono::seconds(30));
    auto answer = co_await request(topic, method, params, timeout);
    if (!answer)
        co_return fail(answer.error());
    // Any result counts as success, and its value is not looked at.
    if (answer->kind == RpcMessage::Kind::Error)
        co_return fail(ErrorCode::Denied, u"The wallet refused the ping."_s, answer->errorMessage);
    co_return Result<>();
}

QCoro::Task<Result<>> PeerChannel::respond(QString topic, ProtocolMethod method,
                                           RpcMessage response)
{
    const QByteArray key = m_symKeys.value(topic);
    if (key.isEmpty())
        co_return fail(ErrorCode::NotFound, u"The wallet connection is not known."_s,
                       CryptoBytes::shortTopic(topic));
    co_return co_await publishSealed(topic, key, response, method.responseTag, method.ttlSeconds);
}

void PeerChannel::onMessage(const QString &topic, const QString &sealed)
{
    auto envelope = Envelope::decode(sealed);
    if (!envelope) {
        qCDebug(lcPeer) << "unreadable envelope on" << CryptoBytes::shortTopic(topic);
        return;
    }
    // Starts as a failure, so an envelope whose type has no matching key on this topic falls
    // through to the drop below.
    Result<QByteArray> plain = fail(ErrorCode::NotFound, QString());
    if (envelope->type == Envelope::Type::SenderKey && m_receivers.contains(topic))
        plain = envelope->openWith(m_receivers.value(topic));
    else if (envelope->type == Envelope::Type::Symmetric && m_symKeys.contains(topic))
        plain = envelope->open(m_symKeys.value(topic));
    if (!plain) {
        qCDebug(lcPeer) << "message not opened on" << CryptoBytes::shortTopic(topic);
        return;
    }
    auto message = RpcMessage::decode(*plain);
    if (!message) {
        qCDebug(lcPeer) << "unreadable message on" << CryptoBytes::shortTopic(topic);
        return;
    }
    if (message->kind == RpcMessage::Kind::Request)
        Q_EMIT requestReceived(topic, *message);
    else {
        // The topic has to match as well as the id, so a peer on one topic cannot answer a request
        // made on another. The answer is stored before the signal because the woken request()
        // reads it from m_answers.
        if (m_awaited.value(message->id) == topic)
            m_answers.insert(message->id, *message);
        Q_EMIT responseReceived(topic, *message);
    }
}

} // namespace Vorlet::WalletConnect
