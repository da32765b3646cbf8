/*
 * Checks the requesting side of a sign-in at three depths: verifying one signed answer, comparing
 * the signed text with the one the JavaScript package makes, and running the whole exchange over a
 * loopback relay. The answers come from the shared fixture, which alters them after signing, so
 * each refused row differs from the accepted one by a single change. In the relay test, app and
 * wallet are separate sets of objects in one process, and QCoro::waitFor turns the event loop
 * while their coroutines run.
 */
#include "relaystub.h"
#include "signinfixture.h"

#include <walletconnect/authengine.h>
#include <walletconnect/cryptobytes.h>
#include <walletconnect/envelope.h>
#include <walletconnect/pairingengine.h>
#include <walletconnect/peerchannel.h>
#include <walletconnect/relayclient.h>
#include <walletconnect/signaturecheck.h>

#include <Namewell/address.h>

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <QCoroTask>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

using namespace Qt::StringLiterals;
using namespace Vorlet::WalletConnect;
using namespace SignInFixture;

class TestAuth : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void signInsAreVerified_data()
    {
        QTest::addColumn<std::function<void(QJsonObject &)>>("change");
        QTest::addColumn<bool>("accepted");
        using Change = std::function<void(QJsonObject &)>;
        // An empty function means no change; signedCacao() tests it before calling.
        QTest::newRow("as signed") << Change() << true;
        // Nonce, domain and audience are part of the signed text too, so a changed one departs
        // from the request and from the signature at once.
        QTest::newRow("other nonce") << Change([](QJsonObject &c) { setPayload(c, u"nonce"_s, u"1"_s); }) << false;
        QTest::newRow("other domain") << Change([](QJsonObject &c) { setPayload(c, u"domain"_s, u"evil.invalid"_s); }) << false;
        QTest::newRow("other audience") << Change([](QJsonObject &c) { setPayload(c, u"aud"_s, u"https://evil.invalid"_s); }) << false;
        QTest::newRow("statement changed after signing") << Change([](QJsonObject &c) { setPayload(c, u"statement"_s, u"Sign in to X"_s); }) << false;
        // Turns eip155:1: into eip155:137: and keeps the address, so only the chain differs from
        // what was signed.
        QTest::newRow("issuer on chain 137") << Change([](QJsonObject &c) {
            setPayload(c, u"iss"_s, c.value(u"p"_s).toObject().value(u"iss"_s).toString().replace(u"eip155:1:"_s, u"eip155:137:"_s));
        }) << false;
        // A well-formed address, but the signature was made with TestKey's secret.
        QTest::newRow("issuer another address") << Change([](QJsonObject &c) {
            setPayload(c, u"iss"_s, u"did:pkh:eip155:1:0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_s);
        }) << false;
        // The issuer normally has five parts between colons (did, pkh, eip155, 1, address); this
        // adds a sixth.
        QTest::newRow("issuer with extra part") << Change([](QJsonObject &c) {
            setPayload(c, u"iss"_s, QString(c.value(u"p"_s).toObject().value(u"iss"_s).toString() + u":x"_s));
        }) << false;
        QTest::newRow("expired") << Change([](QJsonObject &c) { setPayload(c, u"exp"_s, u"2020-01-01T00:00:00Z"_s); }) << false;
        // Only the type name changes. The bytes remain a good eip191 signature, so accepting this
        // row would mean the type had been ignored.
        QTest::newRow("contract signature") << Change([](QJsonObject &c) {
            QJsonObject s = c.value(u"s"_s).toObject();
            s.insert(u"t"_s, u"eip1271"_s);
            c.insert(u"s"_s, s);
        }) << false;
        // 100 characters are 0x and 98 hex digits, which makes 49 bytes instead of 65.
        QTest::newRow("signature cut short") << Change([](QJsonObject &c) {
            QJsonObject s = c.value(u"s"_s).toObject();
            s.insert(u"s"_s, s.value(u"s"_s).toString().left(100));
            c.insert(u"s"_s, s);
        }) << false;
    }

    void signInsAreVerified()
    {
        QFETCH(std::function<void(QJsonObject &)>, change);
        QFETCH(bool, accepted);
        // One reading of the clock serves as the issue time and for both times given to verify(),
        // so a slow run can't change the outcome.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        auto cacao = Cacao::fromJson(signedCacao(requestParams(), TestKey(), now, change));
        // Altered answers must still parse; the refusal is expected from verify(), not from
        // fromJson().
        QVERIFY(cacao);
        QCOMPARE(bool(AuthEngine::verify(*cacao, requestParams(), now - 5, now)), accepted);
    }

    void messageMatchesTheJavaScriptFormat()
    {
        const QString peers = qEnvironmentVariable("VORLET_NPM_PEERS");
        if (QStandardPaths::findExecutable(u"node"_s).isEmpty()
            || !QDir(peers + u"/node_modules/@walletconnect/utils"_s).exists())
            QSKIP("node or the npm peers are not installed");
        for (const bool statement : {true, false}) {
            QJsonObject cacao = signedCacao(requestParams(), TestKey(), 1766137200);
            // Added after signing, so the signature no longer fits, which doesn't matter here:
            // only the two texts are compared.
            setPayload(cacao, u"resources"_s, QJsonArray{u"ipfs://bafy"_s, u"https://vorlet.invalid/r"_s});
            // The statement is optional in the format, so the text is compared once with it and
            // once without.
            if (!statement) {
                QJsonObject payload = cacao.value(u"p"_s).toObject();
                payload.remove(u"statement"_s);
                cacao.insert(u"p"_s, payload);
            }
            const QJsonObject payload = cacao.value(u"p"_s).toObject();
            QProcess node;
            const QJsonObject request{{u"op"_s, u"format"_s}, {u"payload"_s, payload},
                                      {u"iss"_s, payload.value(u"iss"_s)}};
            node.start(u"node"_s, {QStringLiteral(VORLET_TEST_DATA "/peer.mjs"),
                                   QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))});
            // A script that fails without output leaves theirs empty, and the comparison below
            // then fails.
            QVERIFY(node.waitForFinished(30000));
            const QString theirs = QJsonDocument::fromJson(node.readAllStandardOutput()).object().value(u"message"_s).toString();
            QCOMPARE(*Cacao::fromJson(cacao)->message(Cacao::MessageForm::Sdk), theirs);
        }
    }

    // Over the relay: the answer comes on the request's own topic in a type-1 envelope; a
    // forged answer on that topic for another id, or a tampered one, gives no address.
    void answersArriveOnTheResponseTopic()
    {
        // Locals are destroyed in reverse order, so the engines go before the channel and relay
        // client they refer to, and the stub goes last.
        RelayStub stub;
        RelayClient relay(stub.url(), u"p"_s, *RelayIdentity::generate());
        PeerChannel channel(relay);
        PairingEngine pairing(relay, channel);
        AuthEngine auth(relay, channel, pairing);
        QSignalSpy answers(&auth, &AuthEngine::authResponse);

        // The wallet: reads the pairing and answers as the SDK does.
        RelayClient walletRelay(stub.url(), u"p"_s, *RelayIdentity::generate());
        PeerChannel wallet(walletRelay);

        // Both rounds use the same engines and the same spy, so the answers add up over the loop.
        for (const bool tamper : {false, true}) {
            auto request = QCoro::waitFor(auth.request(requestParams()));
            QVERIFY(request);
            // The wallet takes topic and key straight from the returned link. The key is set
            // before subscribing, because the request may already be waiting and arrive during the
            // subscription; the spy stands before it for the same reason.
            wallet.setSymKey(request->uri.topic, request->uri.symKey);
            QSignalSpy asked(&wallet, &PeerChannel::requestReceived);
            QVERIFY(QCoro::waitFor(walletRelay.subscribe(request->uri.topic)));
            QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty(), 5000);
            const RpcMessage authRequest = asked.first().at(1).value<RpcMessage>();
            QCOMPARE(authRequest.method, u"wc_authRequest"_s);
            QCOMPARE(authRequest.id, request->id);
            // The wallet learns where to answer from the request alone: the response topic is
            // computed from the requester's public key.
            const QByteArray requester = CryptoBytes::fromHex(
                authRequest.params.toObject().value(u"requester"_s).toObject().value(u"publicKey"_s).toString(), 32);
            const QString responseTopic = CryptoBytes::topicOf(requester);

            // The wallet combines its own private key with the requester's public key. Its key
            // pair also goes to publishSealed(), so that the app can derive the same key from the
            // sender's side.
            auto walletKeys = X25519KeyPair::generate();
            const QByteArray symKey = *walletKeys->deriveSymKey(requester);
            const qint64 now = QDateTime::currentSecsSinceEpoch();
            const QJsonObject cacao = signedCacao(requestParams(), TestKey(), now, [tamper](QJsonObject &c) {
                if (tamper)
                    setPayload(c, u"statement"_s, u"Send all funds"_s);
            });
            // First a forged answer for an id we never sent, then the real one.
            const RpcMessage forged = RpcMessage::response(request->id + 1, cacao);
            QVERIFY(QCoro::waitFor(wallet.publishSealed(responseTopic, symKey, forged, 3001, 86400, *walletKeys)));
            const RpcMessage answer = RpcMessage::response(request->id, cacao);
            QVERIFY(QCoro::waitFor(wallet.publishSealed(responseTopic, symKey, answer, 3001, 86400, *walletKeys)));
            // The forged id adds no signal and the real one adds one, even when it is refused: 1
            // after the first round, 2 after the second. A refusal shows in the missing cacao, not
            // in a missing signal.
            QTRY_COMPARE(answers.size(), tamper ? 2 : 1);
            const AuthResponse response = answers.last().first().value<AuthResponse>();
            QCOMPARE(response.id, request->id);
            QCOMPARE(response.pairingTopic, request->uri.topic);
            QCOMPARE(response.cacao.has_value(), !tamper);
            // The issuer carries the mixed-case checksum form and address() the lower-case one, so
            // case is levelled first.
            if (!tamper)
                QCOMPARE(Cacao::parseIssuer(response.cacao->iss)->address.toLower(), TestKey().address());
        }
        // Gives a late signal, such as one for a forged answer, time to show before the final
        // count.
        QTest::qWait(200);
        QCOMPARE(answers.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestAuth)
#include "tst_auth.moc"
