/*
 * Checks what a client keeps between two runs and how it meets a store it can't read. A restart is
 * played by letting one client go out of scope and creating another with the same options, so the
 * folder and the secret-store prefix carry the pairing over. Wallet objects on the same loopback
 * relay then answer the restored client.
 */
#include "relaystub.h"

#include <walletconnect/walletconnectclient.h>

#include <platform/keychainhelper.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <QCoroTask>

using namespace Qt::StringLiterals;
using namespace Vorlet::WalletConnect;

class TestClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Pairings survive a restart with their keys in the secret store, never in the file.
    void restoresFromTheStoreWithKeysInTheSecretStore()
    {
        RelayStub stub;
        QTemporaryDir folder;
        // The random part of the prefix keeps this run's secrets apart from those of other runs,
        // as the temporary folder does for the file.
        const WalletConnectClient::Options options{
            u"project"_s, stub.url(), {u"Vorlet"_s, {}, {}, {}, {}}, folder.path(),
            u"WalletConnectTest."_s + QUuid::createUuid().toString(QUuid::WithoutBraces)};

        PairingUri uri;
        {
            auto client = WalletConnectClient::create(options);
            QVERIFY(client);
            auto made = QCoro::waitFor((*client)->pairing().create({{u"wc_sessionPropose"_s}}));
            QVERIFY(made);
            uri = *made;
        }
        QFile file(folder.filePath(u"walletconnect.json"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(stored.contains(uri.topic.toLatin1()));
        // toHex() writes lower-case digits, so that is the form searched for.
        QVERIFY(!stored.contains(uri.symKey.toHex()));
        // Only the read bits of group and others are masked out and must be clear; the owner's
        // bits don't matter.
        QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
        file.close();

        // The wallet side knows the key from the link and answers pings.
        RelayClient walletRelay(stub.url(), u"project"_s, *RelayIdentity::generate());
        PeerChannel walletChannel(walletRelay);
        PairingEngine wallet(walletRelay, walletChannel);
        wallet.restore(Pairing{uri.topic, uri.expiryTimestamp, true, {}}, uri.symKey);

        auto client = WalletConnectClient::create(options);
        QVERIFY(client);
        QCOMPARE((*client)->pairing().pairings().size(), 1);
        // The wallet holds the key from the link, so an answered ping shows that the new client
        // got the same key back.
        QVERIFY(QCoro::waitFor((*client)->pairing().ping(uri.topic)));

        // Rebuilds the client's own name for the stored key; if the client names it otherwise, the
        // first exists() check fails.
        const QString account = options.accountPrefix + u".symKey."_s + uri.topic;
        QVERIFY(Vorlet::KeychainHelper::shared().exists(account));
        // Set before the disconnect, since the wallet may handle the deletion while waitFor turns
        // the event loop.
        QSignalSpy walletForgot(&wallet, &PairingEngine::pairingDeleted);
        QVERIFY(QCoro::waitFor((*client)->pairing().disconnect(uri.topic)));
        QVERIFY(!Vorlet::KeychainHelper::shared().exists(account));
        QVERIFY((*client)->pairing().pairings().isEmpty());
        // The wallet has answered the deletion and left the topic: nothing of it is in flight
        // when the test ends.
        QTRY_COMPARE(walletForgot.size(), 1);
        (void)Vorlet::KeychainHelper::shared().remove(options.accountPrefix + u".relayIdentity"_s);
    }

    void refusesADamagedStoreAndKeepsIt()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"walletconnect.json"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The same bytes are expected at the end, so a client that replaced the damaged file with
        // an empty store would fail.
        file.write("{ not json");
        file.close();
        const WalletConnectClient::Options options{u"project"_s, QUrl(u"ws://127.0.0.1:1"_s), {}, folder.path()};
        auto client = WalletConnectClient::create(options);
        QVERIFY(!client);
        QCOMPARE(client.error().code, Vorlet::ErrorCode::Parse);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{ not json"));
    }
};

QTEST_GUILESS_MAIN(TestClient)
#include "tst_client.moc"
