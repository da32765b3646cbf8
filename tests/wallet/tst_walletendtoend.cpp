/*
 * Runs the wallet manager with its real client against a local relay and checks what reaches the
 * store, the settings, the keychain and the printed lines. A RealClient wraps one manager per test
 * and clears up its identity and files afterwards. The other side is played either by a second
 * relay client in this process, which answers sign-in requests, or by a Node script that opens and
 * deletes a session. Messages arrive through the event loop, so most outcomes are polled for, not
 * checked at once.
 */
#include "../walletconnect/relaystub.h"
#include "../walletconnect/signinfixture.h"
#include "walletfixture.h"

#include <wallet/walletconnectclientadapter.h>

#include <walletconnect/cryptobytes.h>
#include <walletconnect/peerchannel.h>
#include <walletconnect/relayclient.h>
#include <walletconnect/walletconnectclient.h>

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace WalletFixture;
using Wallet::WalletManager;

// The manager on the application's own client, talking to a relay on 127.0.0.1.
struct RealClient
{
    // Writes the relay address to the settings before the manager exists, so the client it later
    // creates connects to the stub. The print callback captures this, so the object must not be
    // moved.
    explicit RealClient(Store::VorletStore &store, const RelayStub &relay)
    {
        QSettings().setValue(QString::fromLatin1(WalletConnect::RelayClient::relayUrlSettingKey), relay.url().toString());
        WalletManager::Options options;
        options.info = info;
        options.print = [this](const QString &line) { lines.append(line); };
        manager = std::make_unique<WalletManager>(store, options);
    }
    ~RealClient()
    {
        // The manager, and the client with it, goes first, so nothing is still using the identity
        // and the files while they are removed.
        manager.reset();
        (void)KeychainHelper::shared().remove(u"WalletConnect.relayIdentity"_s);
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + u"/WalletConnect"_s).removeRecursively();
    }
    WalletConnect::WalletConnectClient &client()
    {
        // The cast is unchecked: it holds only once the manager has been set up and runs its own
        // client, so call this after the set-up.
        return static_cast<Wallet::WalletConnectClientAdapter *>(manager->client())->client();
    }

    // Default member initialisers run before the constructor body, so info is filled when the body
    // copies it into the options.
    const QVariantMap info{{u"WALLETCONNECTV2_ENABLED"_s, true}, {u"WALLETCONNECTV2_PROJECT_ID"_s, u"vorlet-test-project"_s}};
    QStringList lines;
    std::unique_ptr<WalletManager> manager;
};

class TestWalletEndToEnd : public WalletTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_store = setUpTestCase(u"tst_walletendtoend"_s);
        QVERIFY(m_store->isLoaded());
    }

    void init()
    {
        resetWallet(store());
    }

    // The launch step with the switch on and a project id starts the client on the relay.
    void launchStepStartsTheClient()
    {
        RelayStub relay;
        RealClient wallet(store(), relay);
        // The launch step receives a function that supplies the manager, not the manager itself.
        WalletManager::launchStep(wallet.info, [&]() -> WalletManager & { return *wallet.manager; });
        QVERIFY(wallet.manager->isSetUp());
        QVERIFY(wallet.lines.contains(u"WalletConnect 2.0 ready"_s));
        QVERIFY(store().walletConnectV2Ready());
        // Set-up returns before the connection is made, so the socket is polled for.
        QTRY_VERIFY(wallet.client().relay().isConnected());
        QCOMPARE(relay.m_requests.first().host(), u"127.0.0.1"_s);
    }

    // Only a verified answer to our own sign-in connects the wallet, and the pairing it came on
    // is the one kept for the next launch.
    void signInThroughTheClient()
    {
        RelayStub relay;
        RealClient wallet(store(), relay);
        QVERIFY(wallet.manager->setupWalletConnectV2());
        QTRY_VERIFY(wallet.client().relay().isConnected());

        // The wallet's side has its own relay client with a fresh identity, so both parties meet
        // only through the relay.
        WalletConnect::RelayClient walletRelay(relay.url(), u"p"_s, *WalletConnect::RelayIdentity::generate());
        WalletConnect::PeerChannel peer(walletRelay);
        // The wallet reads the request of a pairing link; it answers on the requester's topic.
        const auto receive = [&](const WalletConnect::AuthEngine::Request &request) -> QByteArray {
            // The key is set and the spy attached before subscribing, because the relay may
            // deliver the waiting request during the subscription. Without the key the message
            // could not be opened, and without the spy it would go unnoticed.
            peer.setSymKey(request.uri.topic, request.uri.symKey);
            QSignalSpy asked(&peer, &WalletConnect::PeerChannel::requestReceived);
            if (!QCoro::waitFor(walletRelay.subscribe(request.uri.topic)))
                return QByteArray();
            // The request may already have arrived while waitFor was running; waiting for another
            // signal would then time out.
            if (asked.isEmpty() && !asked.wait(5000))
                return QByteArray();
            const WalletConnect::RpcMessage authRequest = asked.first().at(1).value<WalletConnect::RpcMessage>();
            return WalletConnect::CryptoBytes::fromHex(
                authRequest.params.toObject().value(u"requester"_s).toObject().value(u"publicKey"_s).toString(), 32);
        };
        // The reply goes to the topic derived from the requester's public key, sealed with a key
        // agreed between that key and a fresh pair. The pair is passed along too, since the
        // requester needs its public half to derive the same key.
        const auto answer = [&](const QByteArray &requester, const std::function<QJsonObject(qint64)> &cacao, qint64 id) {
            auto keys = WalletConnect::X25519KeyPair::generate();
            const QJsonObject signedIn = cacao(QDateTime::currentSecsSinceEpoch());
            return QCoro::waitFor(peer.publishSealed(WalletConnect::CryptoBytes::topicOf(requester),
                                                     *keys->deriveSymKey(requester),
                                                     WalletConnect::RpcMessage::response(id, signedIn), 3001, 86400, *keys))
                .has_value();
        };
        const SignInFixture::TestKey key;
        // checksum() works on the digits alone, so the 0x is cut off and put back.
        const QString address = u"0x"_s + Namewell::Address::checksum(key.address().mid(2));
        const auto genuine = [&](qint64 iat) { return SignInFixture::signedCacao(SignInFixture::requestParams(), key, iat); };
        // Takes the same path as the genuine answer but has its statement rewritten, so what was
        // signed in is not what was asked for.
        const auto tampered = [&](qint64 iat) {
            return SignInFixture::signedCacao(SignInFixture::requestParams(), key, iat, [](QJsonObject &c) {
                SignInFixture::setPayload(c, u"statement"_s, u"Send all funds"_s);
            });
        };

        // An answer under an id we never sent, then a tampered one: no wallet.
        auto first = QCoro::waitFor(wallet.client().auth().request(SignInFixture::requestParams()));
        QVERIFY(first);
        const QByteArray firstRequester = receive(*first);
        QCOMPARE(firstRequester.size(), 32);
        // The content is genuine and only the id is wrong, which shows that a good signature alone
        // is not enough.
        QVERIFY(answer(firstRequester, genuine, first->id + 1));
        // An ignored answer leaves no sign to poll for, so the test gives it time to arrive before
        // checking that the state is still None.
        QTest::qWait(300);
        QCOMPARE(wallet.manager->state().kind, WalletManager::SigningState::Kind::None);
        // The stray answer did not use up the request: this one, under the right id, is still
        // taken in and ends in an error.
        QVERIFY(answer(firstRequester, tampered, first->id));
        QTRY_COMPARE(wallet.manager->state().kind, WalletManager::SigningState::Kind::Error);
        QVERIFY(store().walletAddress().isEmpty());

        // The good sign-in uses a new request with its own topic and requester key, and must
        // succeed in spite of the error before it.
        auto second = QCoro::waitFor(wallet.client().auth().request(SignInFixture::requestParams()));
        QVERIFY(second);
        const QByteArray secondRequester = receive(*second);
        QCOMPARE(secondRequester.size(), 32);
        QVERIFY(answer(secondRequester, genuine, second->id));
        QTRY_COMPARE(store().walletAddress(), address);
        QCOMPARE(wallet.manager->state().kind, WalletManager::SigningState::Kind::Signed);
        QCOMPARE(QSettings().value(QString::fromLatin1(WalletManager::lastActiveWalletAddressKey)).toString(), address);
        QTRY_VERIFY(KeychainHelper::shared().exists(address));
        // The keychain entry is named after the wallet address and holds the pairing topic as
        // UTF-8 bytes.
        QCOMPARE(*KeychainHelper::shared().loadData(address), second->uri.topic.toUtf8());
        // The topic must not show up in the printed lines.
        QVERIFY(!wallet.lines.join(u'\n').contains(second->uri.topic));
        // The RealClient destructor removes only the relay identity from the keychain, so this
        // entry has to be deleted here.
        QVERIFY(KeychainHelper::shared().remove(address));
    }

    // The maintained sign client as the wallet: its session connects the wallet, and its
    // deletion of that session disconnects it.
    void sessionWithTheJavaScriptWallet()
    {
        const QString peers = qEnvironmentVariable("VORLET_NPM_PEERS");
        // This test needs tools from outside the build, so it is skipped when node or the package
        // folder is absent.
        if (QStandardPaths::findExecutable(u"node"_s).isEmpty()
            || !QDir(peers + u"/node_modules/@walletconnect/sign-client"_s).exists())
            QSKIP("node or the npm peers are not installed");
        RelayStub relay;
        RealClient wallet(store(), relay);
        QVERIFY(wallet.manager->setupWalletConnectV2());
        // The session asks for one method, one event and one chain, mainnet.
        const QJsonObject required{{u"eip155"_s, QJsonObject{{u"methods"_s, QJsonArray{u"eth_sendTransaction"_s}},
                                                               {u"events"_s, QJsonArray{u"accountsChanged"_s}},
                                                               {u"chains"_s, QJsonArray{u"eip155:1"_s}}}}};
        auto connection = QCoro::waitFor(wallet.client().sign().connect(required, QJsonObject()));
        QVERIFY(connection);
        const QString account = u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_s;
        QTemporaryDir home;
        QProcess js;
        js.setWorkingDirectory(home.path());
        // Errors from the script go straight to the test's own error output, where a failed run
        // can be diagnosed.
        js.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        js.start(u"node"_s, {QStringLiteral(VORLET_TEST_DATA "/../../walletconnect/data/wallet.mjs"),
                             relay.url().toString(), connection->uri.toString(), account});
        // The long limit leaves room for Node to start, pair and approve. The address in the store
        // must be the account given to the script.
        QTRY_COMPARE_WITH_TIMEOUT(store().walletAddress(), account, 30000);
        QCOMPARE(wallet.manager->connectionTitle(), u"Test Wallet"_s);
        // The script deletes the session itself; the test only waits for the manager to notice,
        // then checks that session and address are gone.
        QTRY_VERIFY_WITH_TIMEOUT(wallet.lines.contains(u"WalletConnect 2.0 Session Deleted"_s), 20000);
        QVERIFY(!wallet.manager->session());
        QTRY_VERIFY(store().walletAddress().isEmpty());
        // The wallet ends once the relay (served by this process) has taken its last messages.
        QTRY_VERIFY_WITH_TIMEOUT(js.state() == QProcess::NotRunning, 30000);
    }
};

QTEST_GUILESS_MAIN(TestWalletEndToEnd)
#include "tst_walletendtoend.moc"
