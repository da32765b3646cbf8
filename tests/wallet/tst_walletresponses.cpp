/*
 * Checks what the manager does with a wallet's answers, both to a sign-in and to a request for a
 * transaction. A sign-in may change the active address and save its pairing topic in the keychain.
 * A transaction hash is checked against the request on record, looked up at a local endpoint and
 * written as a JSON file under the sender's folder. The tests emit the client's signals and follow
 * the answer through the printed lines, the number of lookups and the files; the saving step is
 * also called directly to make it fail.
 */
#include "transactionstub.h"
#include "walletfixture.h"

#include <wallet/ethereumtransaction.h>
#include <wallet/transactionlookup.h>

#include <model/jsoncoder.h>

#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace WalletFixture;
using Wallet::WalletManager;

static const QString addressKey = QString::fromLatin1(WalletManager::lastActiveWalletAddressKey);
// The session is opened with this account and the recorded tip was sent from it. The two must
// agree, because the manager compares the request's sender with the session's account and files
// the record under the sender.
static const QString tipSender = u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_s;

// Builds a sign-in answer in which only the issuer varies. The parsed result is dereferenced
// directly, so the JSON has to keep every field that fromJson insists on.
static WalletConnect::Cacao cacaoOf(const QString &iss)
{
    const QJsonObject json{{u"h"_s, QJsonObject{{u"t"_s, u"eip4361"_s}}},
                           {u"p"_s, QJsonObject{{u"iss"_s, iss}, {u"domain"_s, u"vorlet.invalid"_s},
                                                {u"aud"_s, u"https://vorlet.invalid/login"_s}, {u"version"_s, u"1"_s},
                                                {u"nonce"_s, u"32891756"_s}, {u"iat"_s, u"2026-12-19T10:00:00Z"_s}}},
                           {u"s"_s, QJsonObject{{u"t"_s, u"eip191"_s}, {u"s"_s, u"0x00"_s}}}};
    return *WalletConnect::Cacao::fromJson(json);
}

// The eth_sendTransaction a tip asks for, as the recorded transaction carries it out.
static QJsonObject tipRequest(const QJsonObject &tip)
{
    // A node reports a transaction's call data as "input", while a request carries it as "data",
    // so the value changes its key here.
    return QJsonObject{{u"from"_s, tipSender}, {u"to"_s, tip.value(u"to"_s)}, {u"value"_s, tip.value(u"value"_s)},
                       {u"data"_s, tip.value(u"input"_s)}, {u"gas"_s, tip.value(u"gas"_s)}};
}

class TestWalletResponses : public WalletTestCase
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        m_store = setUpTestCase(u"tst_walletresponses"_s);
        // The store is shared by all tests, and if it is not loaded Qt Test runs none of them.
        QVERIFY(m_store->isLoaded());
    }

    void init()
    {
        resetWallet(store());
    }

    void signIn_data()
    {
        QTest::addColumn<QString>("issuer"); // %1 is the address
        QTest::addColumn<bool>("onPairing");
        QTest::addColumn<bool>("connects");
        // Only an issuer made of exactly the mainnet prefix and a full address connects.
        // "eip155:11" begins with the same characters as "eip155:1", so a comparison that ignores
        // the closing colon would let it through. The last two rows spoil the address part, once
        // with an extra piece and once by being too short.
        QTest::newRow("mainnet") << u"did:pkh:eip155:1:%1"_s << true << true;
        QTest::newRow("no pairing") << u"did:pkh:eip155:1:%1"_s << false << true;
        QTest::newRow("other chain") << u"did:pkh:eip155:137:%1"_s << true << false;
        QTest::newRow("chain 1 inside another") << u"did:pkh:eip155:11:%1"_s << true << false;
        QTest::newRow("trailing part") << u"did:pkh:eip155:1:%1:x"_s << true << false;
        QTest::newRow("not an address") << u"did:pkh:eip155:1:0xabc"_s << true << false;
    }

    void signIn()
    {
        QFETCH(QString, issuer);
        QFETCH(bool, onPairing);
        QFETCH(bool, connects);
        Harness h(store());
        QVERIFY(h.manager.setupWalletConnectV2());
        const QString earlier = freshAddress();
        // An earlier address in both the store and the settings makes a refused sign-in visible:
        // both must still hold it afterwards.
        store().setWalletAddress(earlier);
        QSettings().setValue(addressKey, earlier);
        const QString address = freshAddress();
        const QString pairing = freshHex(64);
        // Another pairing comes first in the client's list: the sign-in's own is kept.
        h.client->pairingList = {{freshHex(64), 0, true, {}}, {pairing, 0, true, {}}};

        // The "not an address" row has no place marker, and QString::arg would print a warning for
        // it.
        const QString iss = issuer.contains(u"%1"_s) ? issuer.arg(address) : issuer;
        Q_EMIT h.client->authResponse({42, onPairing ? pairing : QString(), cacaoOf(iss), {}});
        // The state becomes Signed in every row, even when the chain or address is refused.
        // Whether the address is adopted is decided separately. Nothing is awaited up to the
        // settings check, so all this must happen while the signal is being emitted.
        QCOMPARE(h.manager.state().kind, WalletManager::SigningState::Kind::Signed);
        QCOMPARE(h.manager.state().cacao->iss, iss);
        QVERIFY(!store().isShowingWalletConnectV2QRCode());
        QCOMPARE(store().walletAddress(), connects ? address : earlier);
        QCOMPARE(QSettings().value(addressKey).toString(), connects ? address : earlier);
        // A topic is saved only when the address was adopted and the sign-in names its pairing.
        // The saving ends later than the signal, so its line is awaited.
        if (connects && onPairing) {
            QTRY_VERIFY(h.printedStart(u"WalletConnect 2.0 topic saved: "_s));
            QCOMPARE(h.lines.last(), u"WalletConnect 2.0 topic saved: "_s + WalletManager::shortTopic(pairing)
                                         + u", key (wallet address): "_s + address);
            // The keychain holds the whole topic as UTF-8 under the address, the form the restore
            // reads at the next set-up. The printed line has only the short form.
            QCOMPARE(KeychainHelper::shared().loadData(address).value_or(QByteArray()), pairing.toUtf8());
            QVERIFY(KeychainHelper::shared().remove(address));
        } else {
            // Leaves time for an unwanted save before checking that there is none.
            QTest::qWait(50);
            QVERIFY(!KeychainHelper::shared().exists(address));
        }
    }

    void failedSignIn()
    {
        Harness h(store());
        QVERIFY(h.manager.setupWalletConnectV2());
        const QString earlier = freshAddress();
        store().setWalletAddress(earlier);
        QSettings().setValue(addressKey, earlier);
        // The absent third member is the signed message. Without it the answer counts as failed
        // and the error's message is printed.
        WalletConnect::AuthResponse response{7, freshHex(64), std::nullopt, {}};
        response.error.message = u"The sign-in does not match its request."_s;
        Q_EMIT h.client->authResponse(response);
        QCOMPARE(h.manager.state().kind, WalletManager::SigningState::Kind::Error);
        QCOMPARE(h.lines.last(), u"WalletConnect 2.0 not signed, error: The sign-in does not match its request."_s);
        // A failed sign-in empties the store's address, unlike a signed one for another chain,
        // which keeps it. The settings keep the earlier address, so a later set-up can still try
        // to restore that wallet.
        QVERIFY(store().walletAddress().isEmpty());
        QVERIFY(!store().isShowingWalletConnectV2QRCode());
        QCOMPARE(QSettings().value(addressKey).toString(), earlier);
    }

    void responses_data()
    {
        // Each row changes one thing about an answer that would otherwise be recorded. The number
        // of lookups shows how far it got: 0 means it was refused before the endpoint was asked.
        QTest::addColumn<QString>("change"); // what differs from a tip this session asked for
        QTest::addColumn<QString>("line");   // the last line, or its start
        QTest::addColumn<int>("lookups");
        QTest::addColumn<qint64>("savedOn"); // the record's chain, 0 for none

        // The cast is needed because a value streamed into a row must have exactly the column's
        // type.
        QTest::newRow("tip on mainnet") << QString() << u"WalletConnect 2.0 Transaction: "_s << 1 << qint64(1);
        QTest::newRow("tip on sepolia") << u"sepolia"_s << u"WalletConnect 2.0 Transaction: "_s << 1 << qint64(11155111);
        // An answer that names no chain takes the chain of the recorded request.
        QTest::newRow("chain of the request") << u"no response chain"_s << u"WalletConnect 2.0 Transaction: "_s << 1 << qint64(1);
        QTest::newRow("sign error") << u"error"_s << u"WalletConnect 2.0 Sign Error: 5000 User rejected."_s << 0 << qint64(0);
        QTest::newRow("value not text") << u"object"_s
                                        << u"Failed to extract response value from {\"hash\":\"0x1\"}"_s << 0 << qint64(0);
        // Without the record of the request there is nothing to check the answer against, so the
        // hash is not even looked up.
        QTest::newRow("no request record") << u"no record"_s << u"WalletConnect 2.0 Sign Request Record: none"_s << 0 << qint64(0);
        QTest::newRow("another method") << u"personal_sign"_s
                                        << u"WalletConnect 2.0 response is not for a transaction request"_s << 0 << qint64(0);
        QTest::newRow("another session") << u"other topic"_s
                                         << u"WalletConnect 2.0 response is not for a transaction request"_s << 0 << qint64(0);
        QTest::newRow("unknown chain") << u"polygon"_s << u"WalletConnect 2.0 transaction on an unknown chain: eip155:137"_s
                                       << 0 << qint64(0);
        QTest::newRow("not the session's account") << u"sender"_s
                                                   << u"WalletConnect 2.0 transaction request is not from the session's account"_s
                                                   << 0 << qint64(0);
        QTest::newRow("not a hash") << u"short hash"_s << u"Failed to get transaction for response value 0x1234: "_s << 0 << qint64(0);
        // A hash the endpoint does not know, or an endpoint that reports an error, is asked for
        // three times before the manager gives up.
        QTest::newRow("unknown hash") << u"unknown"_s << u"Failed to extract transaction from response value "_s << 3 << qint64(0);
        QTest::newRow("endpoint error") << u"endpoint error"_s << u"Failed to get transaction for response value "_s << 3 << qint64(0);
        // Here the transaction is found at the first lookup, so there is no retry, but it differs
        // from what was asked for and is not saved.
        QTest::newRow("another value") << u"value"_s << u"WalletConnect 2.0 transaction does not match its request (value)"_s
                                       << 1 << qint64(0);
        QTest::newRow("another recipient") << u"recipient"_s
                                           << u"WalletConnect 2.0 transaction does not match its request (recipient)"_s << 1 << qint64(0);
        QTest::newRow("another memo") << u"input"_s << u"WalletConnect 2.0 transaction does not match its request (input)"_s
                                      << 1 << qint64(0);
    }

    // A hash a wallet returns for our tip request on its session is looked up on the session's
    // chain and recorded under the sender's folder; anything else records nothing.
    void responses()
    {
        QFETCH(QString, change);
        QFETCH(QString, line);
        QFETCH(int, lookups);
        QFETCH(qint64, savedOn);
        // Each chain has an endpoint of its own, so a lookup sent to the wrong one shows up in its
        // count.
        TransactionStub mainnet;
        TransactionStub sepolia;
        // The lookups take their endpoints from the settings, which have to point at the local
        // stubs before an answer arrives.
        QSettings().setValue(QString::fromLatin1(Wallet::TransactionLookup::mainnetEndpointKey), mainnet.url());
        QSettings().setValue(QString::fromLatin1(Wallet::TransactionLookup::sepoliaEndpointKey), sepolia.url());
        const QJsonObject tip = TransactionStub::recordedTip();
        const bool onSepolia = change == u"sepolia"_s;
        (onSepolia ? sepolia : mainnet).add(tip);
        mainnet.setFailing(change == u"endpoint error"_s);
        TransactionStub &used = onSepolia ? sepolia : mainnet;

        Harness h(store());
        QVERIFY(h.manager.setupWalletConnectV2());
        // The session uses the same chain as the request. The "polygon" row is therefore refused
        // because the chain is unknown, not because the two disagree.
        const QString chain = onSepolia ? u"eip155:11155111"_s : change == u"polygon"_s ? u"eip155:137"_s : u"eip155:1"_s;
        const WalletConnect::Session current = session(tipSender, chain);
        Q_EMIT h.client->sessionSettled(current);
        // The changes below go into the request, while the transaction at the endpoint stays as
        // recorded. In the "value" row the request asks for 0x470de4df820000 wei, or 0.02 ether,
        // and the transaction carries 0.01.
        QJsonObject request = tipRequest(tip);
        if (change == u"sender"_s)
            request.insert(u"from"_s, freshAddress());
        if (change == u"value"_s)
            request.insert(u"value"_s, u"0x470de4df820000"_s);
        if (change == u"recipient"_s)
            request.insert(u"to"_s, freshAddress());
        if (change == u"input"_s)
            request.insert(u"data"_s, u"0x"_s);
        // The id is too large for 32 bits but below 2 to the power of 53, so it also survives as a
        // JSON number.
        const qint64 id = 1700000000000123;
        if (change != u"no record"_s)
            h.client->records.insert(id, {id, change == u"other topic"_s ? freshHex(64) : current.topic,
                                          change == u"personal_sign"_s ? u"personal_sign"_s : u"eth_sendTransaction"_s,
                                          QJsonArray{request}, chain, 2'000'000'000});

        QString hash = tip.value(u"hash"_s).toString();
        // A well-formed hash that the stub was not given, so the lookup really takes place and
        // finds nothing.
        if (change == u"unknown"_s || change == u"endpoint error"_s)
            hash = u"0x"_s + freshHex(64);
        // A transaction hash has 64 hex digits. This one is refused by its form, before any
        // lookup.
        if (change == u"short hash"_s)
            hash = u"0x1234"_s;
        WalletConnect::SessionResponse response{id, current.topic, change == u"no response chain"_s ? QString() : chain,
                                                WalletConnect::RpcMessage::response(id, hash)};
        if (change == u"error"_s)
            response.answer = WalletConnect::RpcMessage::error(id, 5000, u"User rejected."_s);
        if (change == u"object"_s)
            response.answer = WalletConnect::RpcMessage::response(id, QJsonObject{{u"hash"_s, u"0x1"_s}});
        if (change == u"other topic"_s)
            response.topic = current.topic; // answered on the session, but asked on another topic
        // Both spies exist before the signal is emitted, so nothing sent during the emit is
        // missed.
        QSignalSpy finished(&h.manager, &WalletManager::followUpFinished);
        QSignalSpy saved(&h.manager, &WalletManager::transactionSaved);
        Q_EMIT h.client->sessionResponse(response);
        QTRY_VERIFY(!store().isShowingWalletConnectV2QRCode());
        // Lists the rows that get as far as the follow-up, which ends in followUpFinished. A value
        // that is not text and a malformed hash fail inside it, so they finish without a lookup.
        const bool followsUp = lookups > 0 || change == u"object"_s || change == u"short hash"_s;
        // The signal may already have come while the QR flag was awaited. QSignalSpy::wait only
        // notices a new emission, so it must not be called then. The ten seconds leave room for
        // the repeated lookups.
        if (followsUp && finished.isEmpty())
            QVERIFY(finished.wait(10000));
        else if (!followsUp)
            QTest::qWait(50);
        if (savedOn)
            QTRY_COMPARE(saved.size(), 1);
        QVERIFY2(h.printedStart(line), qPrintable(h.lines.join(u'\n')));
        QCOMPARE(used.lookups(), qsizetype(lookups));
        // The other chain's endpoint must not be asked at all.
        QCOMPARE((onSepolia ? mainnet : sepolia).lookups(), qsizetype(0));

        // A record lies at the sender's address, then the hash with the ending .json, inside the
        // wallets folder.
        const QString file = QDir(h.wallets.path()).filePath(tipSender + u'/' + hash + u".json"_s);
        QCOMPARE(QFile::exists(file), savedOn != 0);
        // What follows reads the record back, so rows that save nothing stop here.
        if (!savedOn)
            return;
        QCOMPARE(saved.first().first().toString(), file);
        QFile stored(file);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        const auto record = Wallet::EthereumTransaction::fromJson(QJsonDocument::fromJson(stored.readAll()).object());
        QVERIFY(record);
        QCOMPARE(record->chainId(), savedOn);
        // The memo is the text carried in the transaction's input. The name alice.eth is taken
        // from it, and the label prefers that name to the bare address.
        QCOMPARE(record->memo(), u"Tip for vorlet:alice.eth/post"_s);
        QCOMPARE(record->toEns(), std::optional<QString>(u"alice.eth"_s));
        QCOMPARE(record->recipientLabel(), u"alice.eth"_s);
        QCOMPARE(record->to(), u"0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359"_s);
        // The tip is 10 to the power of 16 wei, and an ether has 10 to the power of 18, which
        // gives 0.01. Sepolia amounts get an S before the sign so that they cannot be taken for
        // mainnet ones.
        QCOMPARE(record->amountText(), onSepolia ? u"0.01 SΞ"_s : u"0.01 Ξ"_s);
    }

    // A record that cannot be made or written is printed and dropped.
    void saveFailures_data()
    {
        QTest::addColumn<QString>("wei");
        QTest::addColumn<bool>("blocked");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder taken by a file") << u"0x2386f26fc10000"_s << true << u"The transaction could not be saved."_s;
        // Sixty-four f digits make the largest 256-bit number. It is a valid amount on the chain
        // but more than a record accepts.
        QTest::newRow("amount out of range") << QString(u"0x"_s + QString(64, u'f')) << false
                                             << u"The transaction's amount is out of range."_s;
    }

    void saveFailures()
    {
        QFETCH(QString, wei);
        QFETCH(bool, blocked);
        QFETCH(QString, reason);
        Harness h(store());
        QJsonObject tip = TransactionStub::recordedTip();
        tip.insert(u"value"_s, wei);
        const auto transaction = Wallet::TransactionLookup::parse(tip);
        // Parsing accepts both amounts, so the range error has to come from the saving step.
        QVERIFY(transaction);
        if (blocked) {
            // An empty file with the sender's name stands where the folder would have to be
            // created. It is closed at the end of the block and stays on disk.
            QFile taken(QDir(h.wallets.path()).filePath(tipSender));
            QVERIFY(taken.open(QIODevice::WriteOnly));
        }
        // An empty path is how the caller learns that nothing was saved. The reason is only
        // printed.
        QCOMPARE(h.manager.saveTransaction(*transaction, Wallet::EthereumChainId::Mainnet), QString());
        QVERIFY(h.lines.last().startsWith(u"Failed to save transaction on mainnet: "_s));
        QVERIFY(h.lines.last().endsWith(u'(' + reason + u')'));
        // No folder may be left behind by a failed save, not even when the amount is what stopped
        // it.
        QCOMPARE(QDir(h.wallets.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestWalletResponses)
#include "tst_walletresponses.moc"
