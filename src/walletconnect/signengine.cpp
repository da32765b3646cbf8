/*
 * Runs sessions with a wallet, from the proposal to the end. connect sends a proposal over a
 * pairing topic; onResponse matches the answer, acceptProposalAnswer derives the session's key and
 * topic, and the wallet's settlement on that topic turns the waiting proposal into a session.
 * Requests from the wallet pass through handle to answerFor, which updates the state and picks the
 * answer, while signals and clean-up wait until reply has run. A timer drops expired sessions and
 * request records.
 */
#include "signengine.h"

#include "cryptobytes.h"
#include "pairingengine.h"
#include "peerchannel.h"
#include "protocolmethod.h"
#include "relayclient.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace Vorlet::WalletConnect {

Q_LOGGING_CATEGORY(lcSign, "WalletConnectSign")

static qint64 now()
{
    // Seconds, the unit of the session, proposal and history expiries.
    return QDateTime::currentSecsSinceEpoch();
}

static bool isMethod(const QString &name, const ProtocolMethod &method)
{
    return name == QLatin1StringView(method.name);
}

static QSet<QString> textSet(const QJsonValue &value)
{
    QSet<QString> set;
    for (const QJsonValue &item : value.toArray())
        set.insert(item.toString());
    return set;
}

// Two passes: the granted accounts must belong to the namespace they are listed under, then each
// required namespace must be covered. Settlement and later updates both use it, so an update
// cannot take away what was required.
bool namespacesSatisfy(const QJsonObject &namespaces, const QJsonObject &required)
{
    for (auto it = namespaces.begin(); it != namespaces.end(); ++it) {
        for (const QJsonValue &account : it->toObject().value(u"accounts"_s).toArray()) {
            const auto parsed = Account::parse(account.toString());
            // The colon stops chance prefixes: an account in eip155 fits under the keys "eip155"
            // and "eip155:1", but not under "eip1559".
            if (!parsed || !(parsed->ns == it.key() || it.key().startsWith(parsed->ns + u':')))
                return false;
        }
    }
    for (auto it = required.begin(); it != required.end(); ++it) {
        const QJsonObject need = it->toObject();
        const QJsonObject granted = namespaces.value(it.key()).toObject();
        if (granted.isEmpty())
            return false;
        // contains with a set tests for a subset, so the wallet may grant more than was asked, and
        // a list missing from the requirement asks for nothing.
        if (!textSet(granted.value(u"methods"_s)).contains(textSet(need.value(u"methods"_s)))
            || !textSet(granted.value(u"events"_s)).contains(textSet(need.value(u"events"_s))))
            return false;
        // A chain counts as granted when it is listed or when an account names it: the account
        // eip155:1:0xab alone covers a required eip155:1.
        QSet<QString> chains = textSet(granted.value(u"chains"_s));
        for (const QJsonValue &account : granted.value(u"accounts"_s).toArray()) {
            if (auto parsed = Account::parse(account.toString()))
                chains.insert(parsed->ns + u':' + parsed->reference);
        }
        if (!chains.contains(textSet(need.value(u"chains"_s))))
            return false;
    }
    return true;
}

SignEngine::SignEngine(RelayClient &relay, PeerChannel &channel, PairingEngine &pairing,
                       QObject *parent)
    : QObject(parent), m_relay(relay), m_channel(channel), m_pairing(pairing)
{
    // QObject:: is spelled out because the class's own connect hides the inherited one.
    QObject::connect(&m_channel, &PeerChannel::requestReceived, this, &SignEngine::onRequest);
    QObject::connect(&m_channel, &PeerChannel::responseReceived, this, &SignEngine::onResponse);
    m_expiryTimer.setInterval(60s);
    QObject::connect(&m_expiryTimer, &QTimer::timeout, this, [this] { expire(now()); });
    m_expiryTimer.start();
}

// Proposes a session on a new pairing when pairingTopic is empty, otherwise on a known one; the
// returned uri is filled just for a new pairing. Success means the proposal was sent, not that the
// wallet agreed.
QCoro::Task<Result<SignEngine::Connection>> SignEngine::connect(QJsonObject requiredNamespaces,
                                                                QJsonObject optionalNamespaces,
                                                                QString pairingTopic)
{
    Connection connection;
    if (pairingTopic.isEmpty()) {
        const QList<QStringList> methods{{QString::fromLatin1(Methods::SessionPropose.name)},
                                         {QString::fromLatin1(Methods::AuthRequest.name)}};
        auto uri = co_await m_pairing.create(methods);
        if (!uri)
            co_return fail(uri.error());
        connection.uri = *uri;
        pairingTopic = uri->topic;
    } else if (!m_pairing.contains(pairingTopic)) {
        co_return fail(ErrorCode::NotFound, u"The wallet pairing is not known."_s,
                       CryptoBytes::shortTopic(pairingTopic));
    }
    auto keys = X25519KeyPair::generate();
    if (!keys)
        co_return fail(keys.error());
    const QJsonObject params{
        {u"requiredNamespaces"_s, requiredNamespaces},
        {u"optionalNamespaces"_s, optionalNamespaces},
        {u"relays"_s, QJsonArray{QJsonObject{{u"protocol"_s, u"irn"_s}}}},
        {u"proposer"_s,
         QJsonObject{{u"publicKey"_s, QString::fromLatin1(keys->publicKey().toHex())},
                     {u"metadata"_s, m_pairing.metadata().toJson()}}},
        {u"expiryTimestamp"_s, now() + 300},
    };
    const QJsonValue proposal = params;
    auto id = co_await m_channel.send(pairingTopic, Methods::SessionPropose, proposal);
    if (!id)
        co_return fail(id.error());
    // The answer repeats this id. The key pair is kept for acceptProposalAnswer, which needs it to
    // derive the session key.
    m_proposals.insert(*id, Proposal{*id, pairingTopic, *keys, requiredNamespaces,
                                     optionalNamespaces, {}});
    connection.proposalId = *id;
    co_return connection;
}

QList<Session> SignEngine::sessions() const
{
    QList<Session> list = m_sessions.values();
    std::sort(list.begin(), list.end(),
              [](const Session &a, const Session &b) { return a.expiry < b.expiry; });
    return list;
}

// Clears the local state of a topic. It leaves the relay subscription alone, so callers that want
// it ended unsubscribe themselves, and it emits sessionsChanged even for an unknown topic.
void SignEngine::forget(const QString &topic)
{
    m_sessions.remove(topic);
    m_awaitingSettle.remove(topic);
    m_channel.forget(topic);
    for (auto it = m_history.begin(); it != m_history.end();) {
        if (it->topic == topic)
            it = m_history.erase(it);
        else
            ++it;
    }
    Q_EMIT sessionsChanged();
}

QCoro::Task<Result<>> SignEngine::disconnect(QString topic)
{
    if (!m_sessions.contains(topic))
        co_return fail(ErrorCode::NotFound, u"The wallet session is not known."_s,
                       CryptoBytes::shortTopic(topic));
    const QJsonValue reason = QJsonObject{{u"code"_s, 6000}, {u"message"_s, u"User disconnected."_s}};
    // The wallet is told before forget clears the topic from the channel. The session is dropped
    // even if sending failed; the caller then gets the error with the session already gone.
    auto sent = co_await m_channel.send(topic, Methods::SessionDelete, reason);
    (void)co_await m_relay.unsubscribe(topic);
    forget(topic);
    if (!sent)
        co_return fail(sent.error());
    co_return Result<>();
}

// Local only: neither the wallets nor the relay are told. sessionsChanged is emitted once for each
// session.
Result<> SignEngine::cleanup()
{
    const QList<QString> topics = m_sessions.keys();
    for (const QString &topic : topics)
        forget(topic);
    return {};
}

QCoro::Task<Result<qint64>> SignEngine::request(QString topic, QString chainId, QString method,
                                                QJsonValue params)
{
    if (!m_sessions.contains(topic))
        co_return fail(ErrorCode::NotFound, u"The wallet session is not known."_s,
                       CryptoBytes::shortTopic(topic));
    const QJsonValue body = QJsonObject{
        {u"request"_s, QJsonObject{{u"method"_s, method}, {u"params"_s, params}}},
        {u"chainId"_s, chainId}};
    auto id = co_await m_channel.send(topic, Methods::SessionRequest, body);
    if (!id)
        co_return fail(id.error());
    // onResponse needs this record to accept the answer and to know its chain. An answer does not
    // remove it; it goes when its time runs out or its session is forgotten.
    m_history.insert(*id, RequestRecord{*id, topic, method, params, chainId,
                                        now() + Methods::SessionRequest.ttlSeconds});
    co_return *id;
}

std::optional<RequestRecord> SignEngine::history(qint64 id) const
{
    const auto it = m_history.constFind(id);
    if (it == m_history.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<Result<>> SignEngine::ping(QString topic)
{
    if (!m_sessions.contains(topic))
        co_return fail(ErrorCode::NotFound, u"The wallet session is not known."_s,
                       CryptoBytes::shortTopic(topic));
    co_return co_await m_channel.ping(topic, Methods::SessionPing);
}

// Puts a saved session back with its key. It does not subscribe the topic at the relay, emits no
// signal and leaves an outdated expiry to the next expire.
void SignEngine::restore(const Session &session, const QByteArray &symKey)
{
    m_sessions.insert(session.topic, session);
    m_channel.setSymKey(session.topic, symKey);
}

void SignEngine::expire(qint64 time)
{
    // Walks a copy, because forget removes from m_sessions. The limit is inclusive: at time 1000
    // an expiry of 1000 is over. When sessionExpired arrives, the session can no longer be looked
    // up.
    const QList<Session> all = m_sessions.values();
    for (const Session &session : all) {
        if (session.expiry <= time) {
            forget(session.topic);
            Q_EMIT sessionExpired(session.topic);
        }
    }
    for (auto it = m_history.begin(); it != m_history.end();) {
        if (it->expiry <= time)
            it = m_history.erase(it);
        else
            ++it;
    }
}

// An answer must match both the id and the topic it was sent on; anything else is dropped.
void SignEngine::onResponse(const QString &topic, const RpcMessage &response)
{
    const auto proposal = m_proposals.constFind(response.id);
    if (proposal != m_proposals.constEnd() && proposal->pairingTopic == topic) {
        // The coroutine takes its arguments by value, so the entry can be removed while it still
        // waits for the relay. A repeated answer then finds no proposal.
        acceptProposalAnswer(*proposal, response);
        m_proposals.remove(response.id);
        return;
    }
    const auto record = m_history.constFind(response.id);
    if (record != m_history.constEnd() && record->topic == topic && m_sessions.contains(topic))
        Q_EMIT sessionResponse(SessionResponse{response.id, topic, record->chainId, response});
}

// Our private key and the wallet's public key give the shared key, and the session topic is
// computed from that key.
QCoro::Task<> SignEngine::acceptProposalAnswer(Proposal proposal, RpcMessage response)
{
    if (response.kind == RpcMessage::Kind::Error) {
        qCInfo(lcSign) << "proposal rejected:" << response.errorMessage;
        Q_EMIT sessionRejected(proposal.id, response.errorMessage);
        co_return;
    }
    const QString responder = response.result.toObject().value(u"responderPublicKey"_s).toString();
    const QByteArray peerKey = CryptoBytes::fromHex(responder, 32);
    auto symKey = proposal.keys.deriveSymKey(peerKey);
    if (peerKey.isEmpty() || !symKey) {
        qCWarning(lcSign) << "proposal answer without a usable key";
        co_return;
    }
    const QString topic = CryptoBytes::topicOf(*symKey);
    // Lower case, since settle lowers the controller's key before comparing the two.
    proposal.responderPublicKey = responder.toLower();
    // Key and proposal are stored before subscribing because the settlement can arrive while that
    // call is pending, and onRequest drops requests on topics it does not know.
    m_channel.setSymKey(topic, *symKey);
    m_awaitingSettle.insert(topic, proposal);
    auto subscribed = co_await m_relay.subscribe(topic);
    if (!subscribed)
        qCWarning(lcSign) << "session topic not subscribed" << CryptoBytes::shortTopic(topic);
}

// Requests on other topics, such as a pairing's, get no answer from here. handle copies both
// arguments, as it can outlive these references.
void SignEngine::onRequest(const QString &topic, const RpcMessage &request)
{
    if (m_awaitingSettle.contains(topic) || m_sessions.contains(topic))
        handle(topic, request);
}

QCoro::Task<> SignEngine::reply(QString topic, QString method, RpcMessage response)
{
    const auto known = ProtocolMethod::find(method);
    // A method without an entry of its own still gets its error answer, sent with SessionRequest's
    // settings.
    const ProtocolMethod protocol = known ? *known : Methods::SessionRequest;
    auto sent = co_await m_channel.respond(topic, protocol, response);
    if (!sent)
        qCWarning(lcSign) << "answer not sent on" << CryptoBytes::shortTopic(topic);
}

// Checks the settlement and builds the session but stores nothing; answerFor does that.
Result<Session> SignEngine::settle(const QString &topic, const QJsonObject &params)
{
    const Proposal proposal = m_awaitingSettle.value(topic);
    const QJsonObject controller = params.value(u"controller"_s).toObject();
    const QJsonObject namespaces = params.value(u"namespaces"_s).toObject();
    const qint64 expiry = params.value(u"expiry"_s).toInteger();
    if (controller.value(u"publicKey"_s).toString().toLower() != proposal.responderPublicKey)
        return fail(ErrorCode::Denied, u"The wallet's settlement is not for our proposal."_s);
    if (!namespacesSatisfy(namespaces, proposal.requiredNamespaces))
        return fail(ErrorCode::Denied, u"The wallet did not grant what was asked."_s);
    // A missing expiry reads as 0 and fails. The upper limit leaves 300 s of slack: a wallet whose
    // clock is 200 s ahead can still ask for the full lifetime.
    if (expiry <= now() || expiry > now() + maxSessionLifetime + 300)
        return fail(ErrorCode::Invalid, u"The wallet's session expiry is not valid."_s);
    Session session;
    session.topic = topic;
    session.pairingTopic = proposal.pairingTopic;
    session.peer = AppMetadata::fromJson(controller.value(u"metadata"_s).toObject());
    session.peerPublicKey = proposal.responderPublicKey;
    session.selfPublicKey = QString::fromLatin1(proposal.keys.publicKey().toHex());
    session.requiredNamespaces = proposal.requiredNamespaces;
    session.optionalNamespaces = proposal.optionalNamespaces;
    session.namespaces = namespaces;
    session.sessionProperties = params.value(u"sessionProperties"_s).toObject();
    session.expiry = expiry;
    return session;
}

// State changes happen here, before the answer is sent; what must follow the answer goes into
// after. It stays empty for a ping and for refusals other than a failed settlement.
RpcMessage SignEngine::answerFor(const QString &topic, const RpcMessage &request,
                                 std::function<void()> &after)
{
    const QJsonObject params = request.params.toObject();
    const QString &method = request.method;
    if (isMethod(method, Methods::SessionSettle)) {
        // Only a settlement of our own proposal, on the topic its answer gave.
        if (!m_awaitingSettle.contains(topic))
            return RpcMessage::error(request.id, 1, u"Unsolicited settlement"_s);
        auto session = settle(topic, params);
        // Removed whether or not it settled, so a second settlement on this topic gets error 1.
        m_awaitingSettle.remove(topic);
        if (!session) {
            // Deferred because the refusal itself still goes out through the channel on this
            // topic.
            after = [this, topic] {
                m_channel.forget(topic);
                unsubscribeQuietly(topic);
            };
            return RpcMessage::error(request.id, 5100, session.error().message);
        }
        m_sessions.insert(topic, *session);
        m_pairing.activate(session->pairingTopic, session->peer);
        after = [this, settled = *session] {
            qCInfo(lcSign) << "session settled" << CryptoBytes::shortTopic(settled.topic);
            Q_EMIT sessionsChanged();
            Q_EMIT sessionSettled(settled);
        };
        return RpcMessage::response(request.id, true);
    }
    if (!m_sessions.contains(topic))
        return RpcMessage::error(request.id, 1, u"No session"_s);
    // A reference, so the changes below land in the table. The lambdas capture copies, as the
    // entry may be gone by the time they run.
    Session &session = m_sessions[topic];
    if (isMethod(method, Methods::SessionUpdate)) {
        const QJsonObject namespaces = params.value(u"namespaces"_s).toObject();
        if (!namespacesSatisfy(namespaces, session.requiredNamespaces))
            return RpcMessage::error(request.id, 5100, u"Invalid namespaces"_s);
        session.namespaces = namespaces;
        after = [this, updated = session] {
            Q_EMIT sessionsChanged();
            Q_EMIT sessionUpdated(updated);
        };
    } else if (isMethod(method, Methods::SessionExtend)) {
        const qint64 expiry = params.value(u"expiry"_s).toInteger();
        // The expiry may stay or grow but not shrink: with 5000 stored, 4999 is refused and 5000
        // accepted.
        if (expiry < session.expiry || expiry > now() + maxSessionLifetime + 300)
            return RpcMessage::error(request.id, 5100, u"Invalid expiry"_s);
        session.expiry = expiry;
        after = [this] { Q_EMIT sessionsChanged(); };
    } else if (isMethod(method, Methods::SessionEvent)) {
        const QJsonObject event = params.value(u"event"_s).toObject();
        after = [this, event, topic, chain = params.value(u"chainId"_s).toString()] {
            Q_EMIT sessionEvent(event.value(u"name"_s).toString(), event.value(u"data"_s), topic,
                                chain);
        };
    } else if (isMethod(method, Methods::SessionDelete)) {
        // The session goes after the reply, which still uses its topic.
        after = [this, topic, reason = params.value(u"message"_s).toString()] {
            forget(topic);
            unsubscribeQuietly(topic);
            Q_EMIT sessionDeleted(topic, reason);
        };
    } else if (!isMethod(method, Methods::SessionPing)) {
        // A ping skips this and gets the plain true below; -32601 is JSON-RPC's code for an
        // unknown method.
        return RpcMessage::error(request.id, -32601, u"Method not found"_s);
    }
    return RpcMessage::response(request.id, true);
}

QCoro::Task<> SignEngine::handle(QString topic, RpcMessage request)
{
    std::function<void()> after;
    const RpcMessage answer = answerFor(topic, request, after);
    const QString method = request.method;
    // reply logs a failed send and returns normally, so the follow-up runs in that case too.
    co_await reply(topic, method, answer);
    if (after)
        after();
}

// The follow-ups in answerFor start this without waiting for it, so a failure ends in the log.
QCoro::Task<> SignEngine::unsubscribeQuietly(QString topic)
{
    auto done = co_await m_relay.unsubscribe(topic);
    if (!done)
        qCDebug(lcSign) << "not unsubscribed from" << CryptoBytes::shortTopic(topic);
}

} // namespace Vorlet::WalletConnect
