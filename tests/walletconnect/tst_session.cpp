/*
 * Tests the session layer in two ways. A table checks when granted namespaces satisfy a requested
 * one, without any network. The other test puts together the relay client, channel, pairing and
 * sign engines, and lets a wallet run by node take the pairing link through a stub relay, so that
 * settling, an event and the deletion arrive as signals. That test is skipped when node or its
 * packages are absent.
 */
#include "relaystub.h"

#include <walletconnect/cryptobytes.h>
#include <walletconnect/pairingengine.h>
#include <walletconnect/peerchannel.h>
#include <walletconnect/relayclient.h>
#include <walletconnect/signengine.h>

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace Vorlet::WalletConnect;

static const QString account = u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_s;

// The client's parts as the application puts them together.
struct Client
{
    explicit Client(const QUrl &relayUrl)
        : relay(relayUrl, u"vorlet-test-project"_s, *RelayIdentity::generate()), channel(relay),
          pairing(relay, channel), sign(relay, channel, pairing)
    {
        pairing.configure({u"Vorlet"_s, u"Build decentralized websites on ENS"_s,
                           u"https://vorlet.invalid"_s, {}, u"vorlet://"_s});
    }
    // Members are constructed in the order declared here, and each later one is handed earlier
    // ones. Destruction runs backwards, so the relay goes last. Reordering these lines would pass
    // references to objects not yet built.
    RelayClient relay;
    PeerChannel channel;
    PairingEngine pairing;
    SignEngine sign;
};

// Builds both sides of the comparison: a request names chains and a grant names accounts. A list
// that is empty leaves its key out altogether.
static QJsonObject eip155(const QJsonArray &accounts, const QJsonArray &chains = {})
{
    QJsonObject ns{{u"methods"_s, QJsonArray{u"eth_sendTransaction"_s, u"personal_sign"_s}},
                   {u"events"_s, QJsonArray{u"accountsChanged"_s}}};
    if (!accounts.isEmpty())
        ns.insert(u"accounts"_s, accounts);
    if (!chains.isEmpty())
        ns.insert(u"chains"_s, chains);
    return {{u"eip155"_s, ns}};
}

class TestSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namespacesSatisfyTheRequest_data()
    {
        QTest::addColumn<QJsonObject>("granted");
        QTest::addColumn<bool>("satisfies");
        // An account is written as namespace, chain and address joined by colons, so this one is
        // on chain 1.
        const QString good = u"eip155:1:"_s + account;
        QTest::newRow("account on the chain") << eip155({good}) << true;
        QTest::newRow("other chain only") << eip155({QString(u"eip155:137:"_s + account)}) << false;
        QTest::newRow("address too short") << eip155({u"eip155:1:0x5aAeb605"_s}) << false;
        // Forty characters is the right length, so only the alphabet can cause the refusal here.
        QTest::newRow("address not hex") << eip155({QString(u"eip155:1:0x"_s + QString(40, QChar(u'z')))}) << false;
        QTest::newRow("extra part") << eip155({QString(good + u":x"_s)}) << false;
        QTest::newRow("nothing granted") << QJsonObject() << false;
        // QJsonObject is a value type: the inner object is a copy and has to be inserted again for
        // the change to count.
        QJsonObject fewer = eip155({good});
        QJsonObject ns = fewer.value(u"eip155"_s).toObject();
        ns.insert(u"methods"_s, QJsonArray{u"personal_sign"_s});
        fewer.insert(u"eip155"_s, ns);
        QTest::newRow("a method missing") << fewer << false;
    }

    void namespacesSatisfyTheRequest()
    {
        QFETCH(QJsonObject, granted);
        QFETCH(bool, satisfies);
        // The request asks for both methods and the event on chain 1, and lists no accounts.
        QCOMPARE(namespacesSatisfy(granted, eip155({}, {u"eip155:1"_s})), satisfies);
    }

    // The maintained sign client as the wallet: it pairs from our link, settles a session,
    // pings it, sends an event and deletes it.
    void settlesWithTheJavaScriptWallet()
    {
        // When the variable is unset this is empty, and the directory check below then looks under
        // the root folder.
        const QString peers = qEnvironmentVariable("VORLET_NPM_PEERS");
        if (QStandardPaths::findExecutable(u"node"_s).isEmpty())
            QSKIP("node is not installed");
        if (!QDir(peers + u"/node_modules/@walletconnect/sign-client"_s).exists())
            QSKIP("the npm peers are not installed (no registry); run scripts/test.sh with network");

        RelayStub stub;
        Client client(stub.url());
        // The spies are set up before the wallet starts, because its signals may follow closely on
        // one another.
        QSignalSpy settled(&client.sign, &SignEngine::sessionSettled);
        QSignalSpy events(&client.sign, &SignEngine::sessionEvent);
        QSignalSpy deleted(&client.sign, &SignEngine::sessionDeleted);

        auto connection = QCoro::waitFor(
            client.sign.connect(eip155({}, {u"eip155:1"_s}), QJsonObject()));
        QVERIFY(connection);
        // The pairing is listed as soon as the link exists, before a wallet has used it; it counts
        // as active once the session has settled.
        QCOMPARE(client.pairing.pairings().size(), 1);

        // Declared before the process, so that the folder is removed only after the process object
        // is gone.
        QTemporaryDir home;
        QProcess wallet;
        wallet.setWorkingDirectory(home.path());
        // The wallet's error output goes straight to the test's own, while its standard output is
        // kept for the check at the end.
        wallet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        wallet.start(u"node"_s, {QStringLiteral(VORLET_TEST_DATA "/wallet.mjs"),
                                 stub.url().toString(), connection->uri.toString(), account});
        QVERIFY(settled.wait(30000));
        const Session session = settled.first().first().value<Session>();
        QCOMPARE(session.peer.name, u"Test Wallet"_s);
        QCOMPARE(session.pairingTopic, connection->uri.topic);
        QCOMPARE(session.accounts().size(), 1);
        QCOMPARE(session.accounts().first().address, account);
        QVERIFY(client.pairing.pairings().first().active);

        // The event may already have arrived by now. Polling the count accepts that, whereas
        // wait() would want a further signal.
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 1, 20000);
        QCOMPARE(events.first().at(0).toString(), u"accountsChanged"_s);
        QCOMPARE(events.first().at(2).toString(), session.topic);
        QCOMPARE(events.first().at(3).toString(), u"eip155:1"_s);

        QTRY_COMPARE_WITH_TIMEOUT(deleted.size(), 1, 20000);
        QCOMPARE(deleted.first().first().toString(), session.topic);
        QVERIFY(client.sign.sessions().isEmpty());
        // The wallet ends once the relay (served by this process) has taken its last messages.
        QTRY_VERIFY_WITH_TIMEOUT(wallet.state() == QProcess::NotRunning, 30000);
        // Read after the process has ended, so the output is complete.
        const QByteArray lines = wallet.readAllStandardOutput();
        QVERIFY2(lines.contains("pinged"), lines.constData());
        QCOMPARE(wallet.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
