/*
 * Keeps the program's view of the connected wallet in step with its WalletConnect client.
 * launchStep starts the setup, which creates the client, connects its signals and tries to restore
 * the last active wallet; from then on the handlers update the current session, the store and the
 * settings. The last active address is kept in the settings, and the pairing topic is kept in the
 * keychain under that address. A response to a transaction request is checked against the request,
 * looked up on the chain and saved. Coroutines test a QPointer after they suspend, since the
 * manager may be gone by then.
 */
#include "walletmanager.h"

#include "ethereumtransaction.h"
#include "hextext.h"
#include "lookeduptransaction.h"
#include "transactionlookup.h"
#include "walletconnectclientadapter.h"

#include <walletconnect/cryptobytes.h>
#include <walletconnect/relayclient.h>
#include <walletconnect/walletconnectclient.h>

#include <platform/debugprint.h>
#include <platform/keychainhelper.h>
#include <store/vorletstore.h>

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <QCoroTimer>

using namespace Qt::StringLiterals;

namespace Vorlet::Wallet {

using WalletConnect::Session;

static const QString noSessionTitle = u"WalletConnect 2.0"_s;

// QJsonDocument holds only an object or an array at the top, so the value is wrapped in an array
// and the brackets are cut off again: 5 is written as "[5]" and returned as "5".
static QString compact(const QJsonValue &value)
{
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Empty when no address is stored, which callers read as "no previous wallet".
static QString lastActiveAddress()
{
    return QSettings().value(QString::fromLatin1(WalletManager::lastActiveWalletAddressKey)).toString();
}

// Made on the first call and never deleted, so it is not torn down among the other static objects
// at exit.
WalletManager &WalletManager::shared()
{
    static WalletManager *manager = new WalletManager(Store::VorletStore::shared(), Options());
    return *manager;
}

// Only stores its arguments. There is no client until setupWalletConnectV2 succeeds, which is why
// the coroutines test m_client first.
WalletManager::WalletManager(Store::VorletStore &store, Options options, QObject *parent)
    : QObject(parent), m_store(store), m_options(std::move(options))
{}

WalletManager::~WalletManager() = default;

// The types matter as much as the values: launchStep wants a real bool and setupWalletConnectV2 a
// real QString, hence the cast and the string literal.
QVariantMap WalletManager::infoDictionary()
{
    return {{QString::fromLatin1(enabledKey), bool(VORLET_WALLETCONNECTV2_ENABLED)},
            {QString::fromLatin1(projectIdKey), QStringLiteral(VORLET_WALLETCONNECTV2_PROJECT_ID)}};
}

WalletConnect::AppMetadata WalletManager::appMetadata()
{
    return {u"Vorlet"_s, u"Build decentralized websites on ENS"_s, u"https://vorlet.net"_s,
            {u"https://vorlet.net/images/icon.png"_s}, u"vorlet://"_s};
}

WalletManager::ClientFactory WalletManager::defaultClientFactory()
{
    return [](const QString &projectId, const WalletConnect::AppMetadata &metadata)
               -> Result<std::unique_ptr<WalletClient>> {
        WalletConnect::WalletConnectClient::Options options;
        options.projectId = projectId;
        options.relayUrl = WalletConnect::RelayClient::relayUrlFromSettings();
        options.metadata = metadata;
        options.storeFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                                  .filePath(u"WalletConnect"_s);
        // mkpath also succeeds when the folder already exists, so this fails only when there is no
        // folder to store in.
        if (!QDir().mkpath(options.storeFolder))
            return fail(ErrorCode::Io, u"The wallet connection's folder could not be made."_s,
                        options.storeFolder);
        auto client = WalletConnect::WalletConnectClient::create(options);
        if (!client)
            return fail(client.error());
        return std::make_unique<WalletConnectClientAdapter>(std::move(*client));
    };
}

// The manager comes as a function so that a disabled build never creates it. A failed setup is
// printed and does not stop the launch.
void WalletManager::launchStep(const QVariantMap &info, const std::function<WalletManager &()> &manager)
{
    const QVariant enabled = info.value(QString::fromLatin1(enabledKey));
    // Only a value of type bool can switch this on; the number 1 or the text "true" counts as
    // disabled.
    if (enabled.typeId() != QMetaType::Bool || !enabled.toBool())
        return;
    WalletManager &wallet = manager();
    if (const Result<> ready = wallet.setupWalletConnectV2(); !ready)
        wallet.print(u"WalletConnect 2.0 Failed to prepare the connection: "_s + ready.error().message);
}

void WalletManager::print(const QString &line) const
{
    if (m_options.print)
        m_options.print(line);
    else
        debugPrint(line);
}

// Runs the change once control is back in the event loop. With `this` as the context, a pending
// change is dropped when the manager is destroyed, so the callers' lambdas may capture `this`
// without a guard.
void WalletManager::later(std::function<void()> change)
{
    QTimer::singleShot(0, this, std::move(change));
}

QString WalletManager::shortTopic(const QString &topic)
{
    return WalletConnect::CryptoBytes::shortTopic(topic);
}

// The expiry is in seconds since 1970 and is written in UTC, so 0 would read
// "1970-01-01T00:00:00Z".
QString WalletManager::describe(const Session &session)
{
    QStringList accounts;
    for (const WalletConnect::Account &account : session.accounts())
        accounts.append(account.toString());
    return u"session "_s + shortTopic(session.topic) + u" with "_s
           + (session.peer.name.isEmpty() ? u"a wallet"_s : session.peer.name) + u", accounts ["_s
           + accounts.join(u", "_s) + u"], expires "_s
           + QDateTime::fromSecsSinceEpoch(session.expiry, Qt::UTC).toString(Qt::ISODate);
}

// Signals each time, even when the new session equals the old one. Changes should go through here
// so that listeners hear of them.
void WalletManager::setSession(std::optional<Session> session)
{
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

void WalletManager::setState(SigningState state)
{
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

// Takes ownership and destroys the connection held before. Null is allowed, and didConnect then
// sees no session.
void WalletManager::setWalletConnect(std::unique_ptr<WalletConnectV1> connection)
{
    m_walletConnect = std::move(connection);
}

// Returns once the client is made and connected, without waiting for the restore to finish. An
// error means that no new client was installed.
Result<> WalletManager::setupWalletConnectV2()
{
    print(u"Setting up WalletConnect 2.0"_s);
    const QVariant projectId = m_options.info.value(QString::fromLatin1(projectIdKey));
    if (projectId.typeId() != QMetaType::QString || projectId.toString().isEmpty()) {
        print(u"WalletConnect 2.0 not ready, missing project id error."_s);
        return fail(VorletError::WalletConnectV2ProjectIDMissingError, ErrorCode::Invalid,
                    u"The WalletConnect project id is missing."_s);
    }
    print(u"WalletConnect project id: "_s + projectId.toString());
    Result<std::unique_ptr<WalletClient>> client = m_options.makeClient(projectId.toString(), appMetadata());
    if (!client)
        return fail(client.error());
    m_client = std::move(*client);
    WalletClient *c = m_client.get();
    // Connected before the restore starts, so that events arriving during its ping already have a
    // handler.
    connect(c, &WalletClient::sessionSettled, this, &WalletManager::onSessionSettled);
    connect(c, &WalletClient::sessionDeleted, this, &WalletManager::onSessionDeleted);
    connect(c, &WalletClient::sessionRejected, this, &WalletManager::onSessionRejected);
    connect(c, &WalletClient::sessionEvent, this, &WalletManager::onSessionEvent);
    connect(c, &WalletClient::sessionResponse, this, &WalletManager::onSessionResponse);
    connect(c, &WalletClient::authResponse, this, &WalletManager::onAuthResponse);
    // The coroutine runs as far as its first suspension before this returns, so the ready flag is
    // set by then. The dropped task carries on by itself.
    restoreLastActiveWallet();
    return {};
}

// The session becomes current at once, while the store and the settings follow on the next turn of
// the event loop. A session without accounts still becomes current but leaves the stored address
// alone.
void WalletManager::onSessionSettled(const Session &session)
{
    print(u"WalletConnect 2.0 Session Settled: "_s + describe(session));
    setSession(session);
    print(u"WalletConnect 2.0 session found: "_s + describe(session));
    const QList<WalletConnect::Account> accounts = session.accounts();
    if (accounts.isEmpty())
        return;
    // The first account stands for the wallet. Its address is copied into the lambda because the
    // session reference may no longer be valid when it runs.
    later([this, address = accounts.first().address] {
        m_store.setWalletAddress(address);
        QSettings().setValue(QString::fromLatin1(lastActiveWalletAddressKey), address);
        m_store.setIsShowingWalletConnectV2QRCode(false);
    });
}

void WalletManager::onSessionDeleted(const QString &topic, const QString &reason)
{
    print(u"WalletConnect 2.0 Session Deleted"_s);
    // Another session's end leaves the current one connected.
    if (!m_session || m_session->topic != topic) {
        print(u"WalletConnect 2.0 deleted session "_s + shortTopic(topic) + u" is not the current one: "_s + reason.left(200));
        return;
    }
    setSession(std::nullopt);
    later([this] {
        m_store.setIsShowingWalletConnectV2QRCode(false);
        forgetWallet();
    });
}

// Clears the address in the store and the settings before it waits for the keychain, so the wallet
// already counts as gone while the removal is pending. A failed removal is only printed.
QCoro::Task<> WalletManager::forgetWallet()
{
    QPointer<WalletManager> self(this);
    m_store.setWalletAddress(QString());
    // Read before the setting is removed, because the address is also the key of the keychain
    // entry.
    const QString address = lastActiveAddress();
    QSettings().remove(QString::fromLatin1(lastActiveWalletAddressKey));
    if (address.isEmpty())
        co_return;
    // The pairing topic of a wallet that is gone is not kept.
    const Result<> removed = co_await KeychainHelper::shared().removeAsync(address);
    if (self && !removed)
        print(u"WalletConnect 2.0 failed to delete topic in Keychain for previous active wallet address: "_s
              + removed.error().message);
}

// A refused proposal only closes the QR code; a session that is already current and its address
// stay.
void WalletManager::onSessionRejected(qint64 proposalId, const QString &reason)
{
    print(u"WalletConnect 2.0 Session Rejection: proposal "_s + QString::number(proposalId) + u", reason: "_s + reason);
    later([this] { m_store.setIsShowingWalletConnectV2QRCode(false); });
}

// Events are only printed, with their data cut to 200 characters. They change neither the session
// nor the address.
void WalletManager::onSessionEvent(const QString &name, const QJsonValue &data, const QString &topic,
                                   const QString &chainId)
{
    print(u"WalletConnect 2.0 Session Event: event: "_s + name + u' ' + compact(data).left(200) + u" topic: "_s
          + shortTopic(topic) + u" blockchain: "_s + (chainId.isEmpty() ? u"nil"_s : chainId));
}

// The pairing topic under the address, as UTF-8 text.
static QCoro::Task<Result<QString>> loadTopic(QString address)
{
    const Result<QByteArray> bytes = co_await KeychainHelper::shared().loadDataAsync(address);
    if (!bytes)
        co_return fail(bytes.error());
    // Stateless makes a sequence cut off at the end an error, so a damaged entry is reported and
    // not used as a topic.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString topic = utf8.decode(*bytes);
    if (utf8.hasError())
        co_return fail(VorletError::KeyManagerLoadingKeyError, ErrorCode::Parse,
                       u"The stored pairing topic is not text."_s);
    co_return topic;
}

// Works from two sources: the first session the client still has, then the last active address
// with its stored pairing topic. The second can replace the address set by the first, but only
// after the wallet has answered a ping. A failure on the way is printed and leaves the stored
// address and topic for a later attempt.
QCoro::Task<> WalletManager::restoreLastActiveWallet()
{
    QPointer<WalletManager> self(this);
    if (!m_client)
        co_return;
    print(u"WalletConnect 2.0 ready"_s);
    // Ready means that the client exists, not that a wallet is connected, so it is set before any
    // session is looked for.
    m_store.setWalletConnectV2Ready(true);
    const QList<Session> sessions = m_client->sessions();
    if (sessions.isEmpty()) {
        print(u"WalletConnect 2.0 no session found"_s);
    } else {
        setSession(sessions.first());
        print(u"WalletConnect 2.0 session found: "_s + describe(sessions.first()));
        if (const QList<WalletConnect::Account> accounts = sessions.first().accounts(); !accounts.isEmpty()) {
            m_store.setWalletAddress(accounts.first().address);
            print(u"WalletConnect 2.0 account: "_s + accounts.first().toString());
        }
    }
    const QString address = lastActiveAddress();
    if (address.isEmpty()) {
        print(u"WalletConnect 2.0 no previous active wallet found, ignore reconnect."_s);
        co_return;
    }
    const Result<QString> topic = co_await loadTopic(address);
    // After a wait the manager may have been destroyed, so `self` is tested before any member is
    // touched. The locals live in the coroutine's frame and stay valid.
    if (!self)
        co_return;
    if (!topic) {
        print(u"WalletConnect 2.0 failed to restore previous active wallet address and topic: "_s
              + topic.error().message);
        co_return;
    }
    if (topic->isEmpty()) {
        print(u"WalletConnect 2.0 previous active wallet address found: "_s + address + u", but topic not found."_s);
        co_return;
    }
    print(u"WalletConnect 2.0 previous active wallet address found: "_s + address + u", with topic: "_s
          + shortTopic(*topic));
    // The ping completes only when the peer answers, so a stored address is not shown as connected
    // on the strength of the settings alone.
    const Result<> pinged = co_await m_client->ping(*topic);
    if (!self)
        co_return;
    if (pinged) {
        m_store.setWalletAddress(address);
        print(u"WalletConnect 2.0 pinged previous active wallet address OK: "_s + address);
    } else {
        print(u"WalletConnect 2.0 failed to ping previous active wallet address: "_s + pinged.error().message);
    }
}

// Takes the connection down in order: the current session, the remaining local sessions, each
// pairing, and last the stored wallet. A step that fails is printed and the following ones still
// run, so one unreachable peer does not keep the rest connected.
QCoro::Task<> WalletManager::disconnect()
{
    QPointer<WalletManager> self(this);
    if (!m_client)
        co_return;
    if (m_session) {
        // Copied because the session can be cleared while the call waits, for example by
        // onSessionDeleted, and the topic is still needed for the message.
        const QString topic = m_session->topic;
        const Result<> done = co_await m_client->disconnectSession(topic);
        if (!self)
            co_return;
        if (done)
            print(u"WalletConnect 2.0 disconnected session: "_s + shortTopic(topic));
        else
            print(u"WalletConnect 2.0 failed to disconnect session: "_s + done.error().message);
    }
    print(u"WalletConnect 2.0 sessions: "_s + QString::number(m_client->sessions().size()) + u" found"_s);
    // Run even when the disconnect above failed, so the sessions are forgotten locally without the
    // peer's help. The current session and the address are cleared here only if that worked.
    if (const Result<> cleaned = m_client->cleanup(); cleaned) {
        later([this] {
            setSession(std::nullopt);
            m_store.setWalletAddress(QString());
        });
    } else {
        print(u"WalletConnect 2.0 failed to perform cleanup(): "_s + cleaned.error().message);
    }
    // The loop walks this local copy, since disconnecting pairings may change the client's own
    // list between the waits.
    const QList<WalletConnect::Pairing> pairings = m_client->pairings();
    print(u"WalletConnect 2.0 pairings: "_s + QString::number(pairings.size()) + u" found"_s);
    for (const WalletConnect::Pairing &pairing : pairings) {
        const QString name = u"pairing "_s + shortTopic(pairing.topic);
        print(u"WalletConnect 2.0 about to disconnect pairing: "_s + name);
        const Result<> done = co_await m_client->disconnectPairing(pairing.topic);
        if (!self)
            co_return;
        if (done)
            print(u"WalletConnect 2.0 disconnected pairing: "_s + name);
        else
            print(u"WalletConnect 2.0 failed to disconnect pairing: "_s + done.error().message);
    }
    // Read only now, after the waits: a handler may have cleared or replaced the setting in the
    // meantime.
    const QString address = lastActiveAddress();
    if (address.isEmpty()) {
        print(u"WalletConnect 2.0 no previous active wallet found"_s);
        co_return;
    }
    co_await disconnectLastActiveWallet(address);
}

// Ends the pairing stored for the last active wallet and then forgets that wallet, whether or not
// the pairing could be ended. It uses m_client without a test, so the caller must have made sure
// there is one, as disconnect does.
QCoro::Task<> WalletManager::disconnectLastActiveWallet(QString address)
{
    QPointer<WalletManager> self(this);
    const Result<QString> topic = co_await loadTopic(address);
    if (!self)
        co_return;
    // Starts out as the loading error, if there was one, so the single check below reports either
    // a topic that could not be loaded or a pairing that could not be disconnected.
    Result<> done = topic ? Result<>() : Result<>(fail(topic.error()));
    if (topic) {
        done = co_await m_client->disconnectPairing(*topic);
        if (!self)
            co_return;
    }
    if (done)
        print(u"WalletConnect 2.0 disconnected previous active wallet address: "_s + address);
    else
        print(u"WalletConnect 2.0 failed to disconnect Auth pairing: "_s + done.error().message);
    later([this] { setSession(std::nullopt); });
    co_await forgetWallet();
}

QString WalletManager::connectionTitle() const
{
    return m_session ? m_session->peer.name : noSessionTitle;
}

void WalletManager::failedToConnect()
{
    later([this] { print(u"Failed to connect: "_s + u"WalletManager (WalletConnect 2.0 session manager)"_s); });
}

// WalletConnectV1 stores its session before it calls this. The session is read inside the deferred
// call, when the connection may have been replaced or removed, so a missing connection, account
// list or first account is covered and gives an empty address.
void WalletManager::didConnect()
{
    later([this] {
        m_store.setIsShowingWalletConnectV1QRCode(false);
        const std::optional<WalletConnectV1Session> session =
            m_walletConnect ? m_walletConnect->session() : std::nullopt;
        const bool hasAccount = session && session->walletAccounts && !session->walletAccounts->isEmpty();
        m_store.setWalletAddress(hasAccount ? session->walletAccounts->first() : QString());
        print(u"Wallet Address: "_s + m_store.walletAddress());
        print(u"Session: "_s + (session ? session->toString() : u"none"_s));
    });
}

// Ends a sign-in either way: the state becomes Error or Signed and the QR code closes. A failed
// sign-in also clears the address in the store, but not the last active address in the settings.
void WalletManager::onAuthResponse(const WalletConnect::AuthResponse &response)
{
    // The client hands over only answers to our own requests, checked against them and
    // verified; a failed one comes as its error.
    if (!response.cacao) {
        print(u"WalletConnect 2.0 not signed, error: "_s + response.error.message);
        setState({SigningState::Kind::Error, std::nullopt, response.error});
        m_store.setWalletAddress(QString());
        m_store.setIsShowingWalletConnectV2QRCode(false);
        return;
    }
    const WalletConnect::Cacao &cacao = *response.cacao;
    setState({SigningState::Kind::Signed, cacao, {}});
    print(u"WalletConnect 2.0 signed in: "_s + cacao.domain + u" (request "_s + QString::number(response.id) + u')');
    print(u"iss: "_s + cacao.iss);
    // Only a strict mainnet issuer names the connected wallet.
    const std::optional<WalletConnect::Cacao::Issuer> issuer = WalletConnect::Cacao::parseIssuer(cacao.iss);
    // A signature for another chain still counts as signed in, but it leaves the address, the
    // settings and the keychain as they were. An issuer on chain 11155111, for example, changes
    // only the state.
    if (issuer && issuer->chainId == u"1"_s) {
        m_store.setWalletAddress(issuer->address);
        // Written before the topic is saved. If the keychain then refuses, the next restore finds
        // the address without a usable topic and stops with a message.
        QSettings().setValue(QString::fromLatin1(lastActiveWalletAddressKey), issuer->address);
        // The topic kept is the pairing this sign-in came on.
        if (!response.pairingTopic.isEmpty())
            keepPairingTopic(response.pairingTopic, issuer->address);
    }
    m_store.setIsShowingWalletConnectV2QRCode(false);
}

// The arguments are copies, because the response they come from may be gone while the keychain
// works. The address is the key that loadTopic later reads the topic by.
QCoro::Task<> WalletManager::keepPairingTopic(QString topic, QString address)
{
    QPointer<WalletManager> self(this);
    const Result<> saved = co_await KeychainHelper::shared().saveStringAsync(topic, address);
    if (!self)
        co_return;
    if (saved)
        print(u"WalletConnect 2.0 topic saved: "_s + shortTopic(topic) + u", key (wallet address): "_s + address);
    else
        print(u"WalletConnect 2.0 topic not saved: "_s + saved.error().message);
}

// Prints the answer to a request and passes it on only if it clears a row of checks: it is no
// error, its request is on record, the method sends a transaction, the topic is that of the
// current session, the chain is known, and the sender is an account of the session. The first
// check that fails ends the work, and nothing is recorded.
void WalletManager::onSessionResponse(const WalletConnect::SessionResponse &response)
{
    later([this] { m_store.setIsShowingWalletConnectV2QRCode(false); });
    const std::optional<WalletConnect::RequestRecord> record = m_client->history(response.id);
    const WalletConnect::RpcMessage &answer = response.answer;
    if (answer.kind == WalletConnect::RpcMessage::Kind::Error) {
        print(u"WalletConnect 2.0 Sign Error: "_s + QString::number(answer.errorCode) + u' ' + answer.errorMessage);
        return;
    }
    print(u"WalletConnect 2.0 Sign Response: "_s + compact(answer.result).left(200));
    if (!record) {
        print(u"WalletConnect 2.0 Sign Request Record: none for response "_s + QString::number(response.id));
        return;
    }
    print(u"WalletConnect 2.0 Sign Request Record: request "_s + QString::number(record->id) + u" on "_s
          + shortTopic(record->topic) + u", chain "_s + record->chainId);
    print(u"WalletConnect 2.0 Sign Request: "_s + record->method);
    // Only a transaction this program asked the current session for is followed up.
    if (record->method != u"eth_sendTransaction"_s || record->topic != response.topic || !m_session
        || m_session->topic != response.topic) {
        print(u"WalletConnect 2.0 response is not for a transaction request of the current session; nothing recorded."_s);
        return;
    }
    // The chain named by the response wins, and the one from the request fills in when the
    // response names none. Either is a CAIP-2 text such as "eip155:1".
    const QString chainText = response.chainId.isEmpty() ? record->chainId : response.chainId;
    const std::optional<EthereumChainId> chain = chainFromCaip2(chainText);
    if (!chain) {
        print(u"WalletConnect 2.0 transaction on an unknown chain: "_s + chainText.left(40) + u"; nothing recorded."_s);
        return;
    }
    // The transaction is the first element of the parameters. Parameters that are not an array, or
    // are empty, turn into an empty object here, so WCTransaction::fromJson decides what becomes
    // of them.
    const Result<WCTransaction> request = WCTransaction::fromJson(record->params.toArray().at(0).toObject());
    if (!request) {
        print(u"WalletConnect 2.0 transaction request not readable: "_s + request.error().detail);
        return;
    }
    bool ours = false;
    // Compared without regard to case, because the capitals in an address are only an EIP-55
    // checksum and wallets differ in writing them.
    for (const WalletConnect::Account &account : m_session->accounts())
        ours = ours || account.address.compare(request->from, Qt::CaseInsensitive) == 0;
    if (!ours) {
        print(u"WalletConnect 2.0 transaction request is not from the session's account; nothing recorded."_s);
        return;
    }
    // Not waited for. The coroutine holds its own copies, so the response may go away, and
    // followUpFinished tells when the work has ended.
    followUpTransaction(answer.result, *chain, *request);
}

// Why a looked-up transaction is not the one requested, or nothing when it is.
static std::optional<QString> mismatch(const LookedUpTransaction &found, const QString &hash,
                                       const WCTransaction &request)
{
    // hexString writes lower-case digits, so the wallet's hash is lowered before the two are
    // compared.
    if (u"0x"_s + hexString(found.hash) != hash.toLower())
        return u"hash"_s;
    if (found.from.compare(request.from, Qt::CaseInsensitive) != 0)
        return u"sender"_s;
    // A recipient missing on both sides counts as equal, as when a contract is created; one
    // missing on a single side is a mismatch.
    if (found.to.value_or(QString()).compare(request.to.value_or(QString()), Qt::CaseInsensitive) != 0)
        return u"recipient"_s;
    // A request without a value means zero, so it matches a transaction of "0x0". A value that is
    // present but unreadable gives nothing and counts as a mismatch.
    const std::optional<Namewell::UInt256> value = request.value ? quantityFromHex(*request.value)
                                                                 : Namewell::UInt256::zero();
    if (!value || *value != found.value)
        return u"value"_s;
    // Missing data and "0x" mean the same empty input, so both match a transaction without input
    // bytes.
    const QString data = request.data.isEmpty() ? u"0x"_s : request.data;
    const std::optional<QByteArray> input = bytesFromHex(data);
    if (!input || *input != found.input)
        return u"input"_s;
    return std::nullopt;
}

// Looks up the hash the wallet answered with, compares what the chain reports with the request,
// and saves it when they agree. The wallet's word alone is not enough, since the record is built
// from the chain's data. Unless the manager is destroyed first, followUpFinished is emitted once
// on each way out.
QCoro::Task<> WalletManager::followUpTransaction(QJsonValue value, EthereumChainId chain, WCTransaction request)
{
    QPointer<WalletManager> self(this);
    const auto finish = [self] {
        if (self)
            Q_EMIT self->followUpFinished();
    };
    if (!value.isString()) {
        print(u"Failed to extract response value from "_s + compact(value).left(200));
        finish();
        co_return;
    }
    const QString hash = value.toString();
    print(u"Response value: "_s + hash.left(80));
    // Handed to the lookup, which can outlast the manager, so each line tests `self` before
    // printing.
    const PrintLine printer = [self](const QString &line) {
        if (self)
            self->print(line);
    };
    // Starts as "no transaction", so an empty list of delays ends with the message that nothing
    // could be extracted.
    Result<std::optional<LookedUpTransaction>> found = std::optional<LookedUpTransaction>();
    // A transaction can take a while to reach the endpoint's node: a few tries, further apart.
    for (const std::chrono::milliseconds delay : m_options.lookupDelays) {
        // The wait comes before each try, the first included. The loop walks a list held by the
        // manager, so it has to return when `self` is gone, before it reads the next delay.
        co_await QCoro::sleepFor(delay);
        if (!self)
            co_return;
        print(u"Try to get transaction by response value: "_s + hash.left(80) + u" on "_s + chainName(chain));
        found = co_await TransactionLookup::getTransaction(hash, chain, printer);
        if (!self)
            co_return;
        // Stops on a transaction or on ErrorCode::Invalid, since a malformed hash will not
        // improve. A network failure, an unreadable reply or an unknown hash leads to the next
        // try, and after the last one only its outcome is reported.
        if ((found && *found) || (!found && found.error().code == ErrorCode::Invalid))
            break;
    }
    if (!found) {
        print(u"Failed to get transaction for response value "_s + hash.left(80) + u": "_s + found.error().message);
    } else if (!*found) {
        print(u"Failed to extract transaction from response value "_s + hash.left(80));
    } else if (const std::optional<QString> field = mismatch(**found, hash, request)) {
        // The mismatch check names the first field that differs. Such a transaction is real on the
        // chain but not the one asked for, so it must not enter the library.
        print(u"WalletConnect 2.0 transaction does not match its request ("_s + *field + u"); nothing recorded."_s);
    } else {
        print(u"WalletConnect 2.0 Transaction: "_s + hash + u" from "_s + (*found)->from);
        saveTransaction(**found, chain);
    }
    // Comes after saving, so listeners get transactionSaved before followUpFinished.
    finish();
}

// Writes the record and returns the text that save gives, or an empty string when building or
// writing it fails. transactionSaved is emitted only after a successful save.
QString WalletManager::saveTransaction(const LookedUpTransaction &transaction, EthereumChainId chain)
{
    const QString hash = u"0x"_s + hexString(transaction.hash);
    const QString description = hash + u" from "_s + transaction.from + u" to "_s
                                + transaction.to.value_or(QString()) + u", "_s + transaction.value.decimalString()
                                + u" wei"_s;
    print(u"About to save transaction on "_s + chainName(chain) + u": "_s + description);
    const Result<EthereumTransaction> record = transaction.toRecord(qint64(chain));
    // A record that could not be built passes its error on in place of a save, so one check
    // handles both failures. The folder comes from the options, and an empty one means the
    // library's own.
    const Result<QString> saved = record ? record->save(m_options.walletsFolder) : Result<QString>(fail(record.error()));
    if (!saved) {
        print(u"Failed to save transaction on "_s + chainName(chain) + u": "_s + description + u" ("_s
              + saved.error().message + u')');
        return {};
    }
    Q_EMIT transactionSaved(*saved);
    return *saved;
}

} // namespace Vorlet::Wallet
