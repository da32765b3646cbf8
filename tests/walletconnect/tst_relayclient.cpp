/*
 * Runs the relay client against a stub relay in the same process, over real sockets. It covers the
 * token sent on connecting, the way of a message from publish to acknowledgement, recovery after a
 * lost connection, and the errors for a silent or unreachable relay. The coroutine calls are
 * driven by QCoro::waitFor, which keeps the event loop turning so that client and stub can both
 * make progress.
 */
#include "relaystub.h"

#include <walletconnect/cryptobytes.h>
#include <walletconnect/relayclient.h>

#include <QSignalSpy>
#include <QTest>

#include <QCoroTask>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace Vorlet::WalletConnect;

class TestRelayClient : public QObject
{
    Q_OBJECT

private:
    // Each call generates a new identity, so two clients on one stub are two different peers. The
    // first timeout is the one the silent relay test shortens to get its error quickly.
    static std::unique_ptr<RelayClient> makeClient(const RelayStub &relay)
    {
        auto client = std::make_unique<RelayClient>(relay.url(), u"project-1"_s,
                                                    *RelayIdentity::generate());
        client->setTimeouts(3s, 60s);
        return client;
    }

private Q_SLOTS:
    void connectsWithTheSignedToken()
    {
        RelayStub relay;
        auto client = makeClient(relay);
        // The spy has to exist before open(), or the signal could be missed.
        QSignalSpy connected(client.get(), &RelayClient::connected);
        client->open();
        QVERIFY(connected.wait(5000));
        QCOMPARE(relay.m_requests.size(), 1);
        const QUrlQuery query(relay.m_requests.first());
        QCOMPARE(query.queryItemValue(u"projectId"_s), u"project-1"_s);
        // The token is a JWT: three parts joined by dots, of which the middle one holds the claims
        // as base64url JSON.
        const QStringList token = query.queryItemValue(u"auth"_s).split(u'.');
        QCOMPARE(token.size(), 3);
        const QJsonObject claims = QJsonDocument::fromJson(
            QByteArray::fromBase64(token[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
        // "z6Mk" is how an Ed25519 public key begins in did:key form.
        QVERIFY(claims.value(u"iss"_s).toString().startsWith(u"did:key:z6Mk"_s));
        QCOMPARE(claims.value(u"aud"_s).toString(), relay.url().toString());
        // 86400 seconds is a lifetime of one day.
        QCOMPARE(claims.value(u"exp"_s).toInteger() - claims.value(u"iat"_s).toInteger(), 86400);
    }

    void deliversAcknowledgesAndResubscribesAfterALoss()
    {
        RelayStub relay;
        auto sender = makeClient(relay);
        auto receiver = makeClient(relay);
        const QString topic = CryptoBytes::topicOf(CryptoBytes::random(32));
        // Nobody called open() here: subscribe() has to bring up the connection itself.
        auto subscription = QCoro::waitFor(receiver->subscribe(topic));
        QVERIFY(subscription);
        QCOMPARE(*subscription, u"sub-"_s + topic.left(8));

        QSignalSpy received(receiver.get(), &RelayClient::messageReceived);
        QVERIFY(QCoro::waitFor(sender->publish(topic, u"AAEC"_s, 300, 1108)));
        QVERIFY(received.wait(3000));
        QCOMPARE(received.first().at(0).toString(), topic);
        QCOMPARE(received.first().at(1).toString(), u"AAEC"_s);
        QCOMPARE(received.first().at(3).toInt(), 1108);
        // The acknowledgement reaches the stub after the client has emitted its signal, so the
        // count is polled.
        QTRY_COMPARE(relay.acks, 1);
        QCOMPARE(relay.m_published.first().value(u"ttl"_s).toInt(), 300);

        // The relay goes away: the receiver comes back by itself and subscribes again.
        QSignalSpy reconnected(receiver.get(), &RelayClient::connected);
        relay.dropAll();
        QVERIFY(reconnected.wait(5000));
        // The sender never subscribes, so the two are the receiver's first subscription and the
        // one it made after the loss.
        QTRY_COMPARE(relay.subscribes, 2);
        QVERIFY(QCoro::waitFor(sender->publish(topic, u"AAED"_s, 300, 1108)));
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.last().at(1).toString(), u"AAED"_s);
    }

    void failsWhenTheRelayIsSilentOrGone()
    {
        RelayStub relay;
        relay.silent = true;
        auto client = makeClient(relay);
        client->setTimeouts(300ms, 60s);
        auto answer = QCoro::waitFor(client->publish(u"ab"_s, u"AA"_s, 300, 1000));
        QVERIFY(!answer);
        QCOMPARE(answer.error().code, Vorlet::ErrorCode::Timeout);

        // Nothing normally listens on port 1 of the loopback address, so the connection is
        // refused. That must be reported as a network error and not as a timeout.
        RelayClient nowhere(QUrl(u"ws://127.0.0.1:1"_s), u"p"_s, *RelayIdentity::generate());
        nowhere.setTimeouts(300ms, 60s);
        auto unreachable = QCoro::waitFor(nowhere.subscribe(u"ab"_s));
        QVERIFY(!unreachable);
        QCOMPARE(unreachable.error().code, Vorlet::ErrorCode::Network);
        nowhere.close();
    }
};

QTEST_GUILESS_MAIN(TestRelayClient)
#include "tst_relayclient.moc"
