/*
 * Drives a wallet manager through set-up, restore, session events and disconnecting, with a
 * scripted client taking the wallet's part. A test builds a Harness over the store that
 * initTestCase makes, fills the client's lists or emits its signals, then reads the outcome from
 * the printed lines, the store, the settings and the keychain. The store outlives a single test,
 * so the wallet is reset before each one. Part of the manager's work finishes on the event loop,
 * which is why checks for a change are often QTRY ones and checks that nothing happened come after
 * a short wait.
 */
#include "walletfixture.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace WalletFixture;
using Wallet::WalletManager;

// Tests plant and read the address under the manager's own key, so a renamed key cannot make them
// look in the wrong place.
static const QString addressKey = QString::fromLatin1(WalletManager::lastActiveWalletAddressKey);

// Qt Test runs the private slots, taking the rows for a slot from the one with the same name and
// the suffix _data. The setUp helper stays outside the slots so that it is not run as a test.
class TestWalletManager : public WalletTestCase
{
    Q_OBJECT

private:
    // The settled state of the manager after its set-up and the restore it starts.
    void setUp(Harness &h)
    {
        QVERIFY(h.manager.setupWalletConnectV2());
        // The restore ends in a different line depending on what was stored, and any of these ends
        // the wait. In disconnect, for example, an address and a topic are stored but no ping is
        // answered, so the "failed to" line is the one that comes.
        QTRY_VERIFY(h.printedStart(u"WalletConnect 2.0 no previous active wallet found"_s)
                    || h.printedStart(u"WalletConnect 2.0 failed to"_s) || h.printedStart(u"WalletConnect 2.0 pinged"_s)
                    || h.printedStart(u"WalletConnect 2.0 previous active wallet address found: "_s));
        // Lets work still queued behind that line run, so that a test which then clears the
        // client's calls or counts signals starts from a quiet manager.
        QTest::qWait(20);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One store serves the whole run. If it is not loaded, the check below fails and Qt Test
        // runs none of the test functions.
        m_store = setUpTestCase(u"tst_walletmanager"_s);
        QVERIFY(m_store->isLoaded());
    }

    void init()
    {
        // Runs before every test and every data row. The rows of restore that expect an empty
        // wallet address rely on it, as an address left by an earlier row would break them.
        resetWallet(store());
    }

    void setUpNeedsAProjectId_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::newRow("missing") << QVariantMap();
        // QVariant would turn the number 42 into the text "42", which could pass as an id, so this
        // row holds only if the type itself is checked.
        QTest::newRow("not text") << QVariantMap{{u"WALLETCONNECTV2_PROJECT_ID"_s, 42}};
        QTest::newRow("empty") << QVariantMap{{u"WALLETCONNECTV2_PROJECT_ID"_s, QString()}};
    }

    void setUpNeedsAProjectId()
    {
        QFETCH(QVariantMap, info);
        Harness h(store(), info);
        // The local result hides the helper of the same name, which could not be used here because
        // it requires the set-up to succeed.
        const Result<> setUp = h.manager.setupWalletConnectV2();
        QVERIFY(!setUp);
        QCOMPARE(setUp.error().kind, VorletError::WalletConnectV2ProjectIDMissingError);
        // The whole list is compared: the opening line is printed before the id is checked, and
        // nothing follows the error.
        QCOMPARE(h.lines, QStringList({u"Setting up WalletConnect 2.0"_s,
                                       u"WalletConnect 2.0 not ready, missing project id error."_s}));
        QVERIFY(!h.manager.isSetUp());
        // Gives a late update of the store time to show, so that the check below means more than
        // "not yet".
        QTest::qWait(20);
        QVERIFY(!store().walletConnectV2Ready());
    }

    // The launch step runs the set-up only for a Boolean true and goes on after a failure.
    void launchStep_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QStringList>("lines");
        const QString id = u"WALLETCONNECTV2_PROJECT_ID"_s;
        const QString on = u"WALLETCONNECTV2_ENABLED"_s;
        // These are the lines a successful set-up starts with. The restore may print more after
        // them.
        const QStringList ready{u"Setting up WalletConnect 2.0"_s, u"WalletConnect project id: p1"_s,
                                u"WalletConnect 2.0 ready"_s};
        QTest::newRow("enabled") << QVariantMap{{on, true}, {id, u"p1"_s}} << ready;
        QTest::newRow("absent") << QVariantMap{{id, u"p1"_s}} << QStringList();
        QTest::newRow("the build's default") << WalletManager::infoDictionary() << QStringList();
        QTest::newRow("off") << QVariantMap{{on, false}, {id, u"p1"_s}} << QStringList();
        // QVariant converts the text "true" to a true Boolean, so this row fails if the value is
        // merely converted instead of checked for its type.
        QTest::newRow("text true") << QVariantMap{{on, u"true"_s}, {id, u"p1"_s}} << QStringList();
        // The set-up alone prints the first two lines, as setUpNeedsAProjectId shows. The third
        // reports the returned error and is the launch step's own.
        QTest::newRow("no project id")
            << QVariantMap{{on, true}}
            << QStringList{u"Setting up WalletConnect 2.0"_s, u"WalletConnect 2.0 not ready, missing project id error."_s,
                           u"WalletConnect 2.0 Failed to prepare the connection: The WalletConnect project id is missing."_s};
    }

    void launchStep()
    {
        QFETCH(QVariantMap, info);
        QFETCH(QStringList, lines);
        Harness h(store(), info);
        // The step receives a function that yields the manager. The explicit reference return type
        // matters, since a lambda with a deduced type would try to return a copy.
        WalletManager::launchStep(info, [&h]() -> WalletManager & { return h.manager; });
        QTest::qWait(20);
        // Only as many lines as the row names are compared, because the restore may add others.
        // For a row without lines mid(0, 0) is an empty list, so the isSetUp check below decides
        // it.
        QCOMPARE(h.lines.mid(0, lines.size()), lines);
        // Both "enabled" and "no project id" expect three lines, so the last one tells success
        // from failure. The size is tested first because last() must not be called on an empty
        // list.
        QCOMPARE(h.manager.isSetUp(), lines.size() == 3 && lines.last() == u"WalletConnect 2.0 ready"_s);
    }

    void restore_data()
    {
        // A row combines what the client and the storage hold with whether the ping is answered.
        // The address column then says which source the published address must come from.
        QTest::addColumn<bool>("storedSession");
        QTest::addColumn<QString>("stored"); // "none", "missing item", "empty", "not text", "topic"
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("pinged");
        QTest::addColumn<QString>("address"); // "session", "stored" or ""
        QTest::newRow("nothing stored") << false << u"none"_s << false
                                        << u"WalletConnect 2.0 no previous active wallet found, ignore reconnect."_s
                                        << false << QString();
        // A live session publishes its address even though no previous wallet is stored to
        // reconnect to.
        QTest::newRow("session only") << true << u"none"_s << false
                                      << u"WalletConnect 2.0 no previous active wallet found, ignore reconnect."_s
                                      << false << u"session"_s;
        // The address is in the settings but has no topic in the keychain, so there is nothing to
        // ping and it makes no difference that the client would answer.
        QTest::newRow("no keychain item") << false << u"missing item"_s << true
                                          << u"WalletConnect 2.0 failed to restore previous active wallet address and topic: "_s
                                          << false << QString();
        QTest::newRow("topic not text") << false << u"not text"_s << true
                                        << u"WalletConnect 2.0 failed to restore previous active wallet address and topic: The stored pairing topic is not text."_s
                                        << false << QString();
        // Only the end of the printed line is given here, which is why the check in restore
        // accepts a match at either end.
        QTest::newRow("empty topic") << false << u"empty"_s << true << u", but topic not found."_s << false << QString();
        // Session and stored wallet have different addresses, and the answered ping lets the
        // stored one win. In the next row the ping fails and the session's address stays.
        QTest::newRow("ping answered") << true << u"topic"_s << true
                                       << u"WalletConnect 2.0 pinged previous active wallet address OK: "_s << true
                                       << u"stored"_s;
        QTest::newRow("ping unanswered") << true << u"topic"_s << false
                                         << u"WalletConnect 2.0 failed to ping previous active wallet address: The wallet did not answer."_s
                                         << true << u"session"_s;
    }

    void restore()
    {
        QFETCH(bool, storedSession);
        QFETCH(QString, stored);
        QFETCH(bool, answers);
        QFETCH(QString, line);
        QFETCH(bool, pinged);
        QFETCH(QString, address);
        Harness h(store());
        const QString sessionAddress = freshAddress();
        const QString storedAddress = freshAddress();
        const QString topic = freshHex(64);
        if (storedSession)
            h.client->sessionList = {session(sessionAddress)};
        if (answers)
            h.client->answeringPings = {topic};
        // The settings hold only the address. The pairing topic lies in the keychain with that
        // address as its key, so "missing item" plants the first without the second.
        if (stored != u"none"_s)
            QSettings().setValue(addressKey, storedAddress);
        if (stored == u"topic"_s)
            QVERIFY(KeychainHelper::shared().saveString(topic, storedAddress));
        if (stored == u"empty"_s)
            QVERIFY(KeychainHelper::shared().saveData(QByteArray(), storedAddress));
        // These bytes are not valid UTF-8, so the item exists and can be read but cannot become a
        // topic.
        if (stored == u"not text"_s)
            QVERIFY(KeychainHelper::shared().saveData("\xff\xfe\x80", storedAddress));

        QVERIFY(h.manager.setupWalletConnectV2());
        // The restore goes on after the set-up has returned, so its line has to be awaited. On
        // failure the message shows all lines printed so far.
        QTRY_VERIFY2(h.printedStart(line) || h.lines.last().endsWith(line), qPrintable(h.lines.join(u'\n')));
        // The ready line comes third, ahead of the outcome of the restore.
        QCOMPARE(h.lines.at(2), u"WalletConnect 2.0 ready"_s);
        QVERIFY(store().walletConnectV2Ready());
        QCOMPARE(h.printed(u"WalletConnect 2.0 no session found"_s), !storedSession);
        QCOMPARE(h.manager.session().has_value(), storedSession);
        // An unanswered ping is still a call, so both "topic" rows expect exactly one. The others
        // must fail before they reach the client.
        QCOMPARE(h.client->calls, pinged ? QStringList{u"ping "_s + topic} : QStringList());
        const QString expected = address == u"session"_s ? sessionAddress
                                 : address == u"stored"_s ? storedAddress
                                                          : QString();
        QCOMPARE(store().walletAddress(), expected);
        // The topic is never printed whole.
        QVERIFY(!h.lines.join(u'\n').contains(topic));
        (void)KeychainHelper::shared().remove(storedAddress);
    }

    // One manager goes through all the steps, and each step starts from the state the one before
    // it left, so their order matters.
    void settledRejectedAndEvents()
    {
        Harness h(store());
        setUp(h);
        // Created after the set-up, so the count of two further down covers just the two settled
        // sessions, the one without accounts included.
        QSignalSpy changed(&h.manager, &WalletManager::sessionChanged);

        // Without accounts: kept, nothing published.
        const WalletConnect::Session empty = session(QString());
        Q_EMIT h.client->sessionSettled(empty);
        QTest::qWait(20);
        QCOMPARE(h.manager.session()->topic, empty.topic);
        QVERIFY(store().walletAddress().isEmpty());
        QVERIFY(store().isShowingWalletConnectV2QRCode());
        QVERIFY(!QSettings().contains(addressKey));

        const QString address = freshAddress();
        const WalletConnect::Session settled = session(address);
        Q_EMIT h.client->sessionSettled(settled);
        QTRY_COMPARE(store().walletAddress(), address);
        QCOMPARE(QSettings().value(addressKey).toString(), address);
        QVERIFY(!store().isShowingWalletConnectV2QRCode());
        // The title follows the connected wallet. Without a session it is "WalletConnect 2.0", as
        // deletedSessions checks.
        QCOMPARE(h.manager.connectionTitle(), u"Test Wallet"_s);
        QCOMPARE(changed.size(), 2);
        QVERIFY(h.printed(u"WalletConnect 2.0 session found: "_s + WalletManager::describe(settled)));
        QVERIFY(!h.lines.join(u'\n').contains(settled.topic));

        // The settled session has just cleared this flag. It is raised again by hand so that its
        // fall can be put down to the rejection.
        store().setIsShowingWalletConnectV2QRCode(true);
        Q_EMIT h.client->sessionRejected(7, u"User rejected."_s);
        QTRY_VERIFY(!store().isShowingWalletConnectV2QRCode());
        // A rejected proposal leaves the wallet that is already connected alone.
        QCOMPARE(store().walletAddress(), address);
        QVERIFY(h.printedStart(u"WalletConnect 2.0 Session Rejection: "_s));

        const int before = h.lines.size();
        Q_EMIT h.client->sessionEvent(u"chainChanged"_s, QJsonValue(1), settled.topic, QString());
        // Read without waiting, so the event must be printed while the signal is being emitted.
        // The empty chain is shown as "nil".
        QCOMPARE(h.lines.size(), before + 1);
        QVERIFY(h.lines.last().startsWith(u"WalletConnect 2.0 Session Event: event: chainChanged"_s));
        QVERIFY(h.lines.last().endsWith(u" topic: "_s + WalletManager::shortTopic(settled.topic) + u" blockchain: nil"_s));
        QCOMPARE(store().walletAddress(), address);
    }

    // Only the current session's end disconnects the wallet, and then its secret goes too.
    void deletedSessions()
    {
        Harness h(store());
        setUp(h);
        const QString address = freshAddress();
        const WalletConnect::Session current = session(address);
        Q_EMIT h.client->sessionSettled(current);
        QTRY_COMPARE(store().walletAddress(), address);
        // Stored after the set-up, so the restore does not find it. It is there to show later
        // whether the secret goes with the session.
        QVERIFY(KeychainHelper::shared().saveString(current.pairingTopic, address));

        Q_EMIT h.client->sessionDeleted(freshHex(64), u"other"_s);
        // An unwanted disconnect would run on the event loop, so it gets time to do its damage
        // before the state is compared.
        QTest::qWait(50);
        QCOMPARE(h.manager.session()->topic, current.topic);
        QCOMPARE(store().walletAddress(), address);
        QCOMPARE(QSettings().value(addressKey).toString(), address);
        QVERIFY(KeychainHelper::shared().exists(address));

        store().setIsShowingWalletConnectV2QRCode(true);
        Q_EMIT h.client->sessionDeleted(current.topic, u"User disconnected."_s);
        // The session is gone as soon as the signal returns, while the address and the keychain
        // item are cleared later and have to be awaited.
        QVERIFY(!h.manager.session());
        QCOMPARE(h.manager.connectionTitle(), u"WalletConnect 2.0"_s);
        QTRY_VERIFY(store().walletAddress().isEmpty());
        // Checked without a further wait: once the store's address is empty, the settings key must
        // be gone too.
        QVERIFY(!QSettings().contains(addressKey));
        QVERIFY(!store().isShowingWalletConnectV2QRCode());
        QTRY_VERIFY(!KeychainHelper::shared().exists(address));
    }

    void disconnect_data()
    {
        // Even the "no session" row has two pairings and a stored wallet to disconnect. The last
        // two rows make one step fail, and the steps after it must still run.
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("cleanupFails");
        QTest::addColumn<bool>("firstPairingFails");
        QTest::newRow("no session") << false << false << false;
        QTest::newRow("current session") << true << false << false;
        QTest::newRow("a pairing fails") << true << false << true;
        QTest::newRow("clean-up fails") << true << true << false;
    }

    void disconnect()
    {
        QFETCH(bool, current);
        QFETCH(bool, cleanupFails);
        QFETCH(bool, firstPairingFails);
        Harness h(store());
        const QString address = freshAddress();
        const QString authTopic = freshHex(64);
        const WalletConnect::Session live = session(address);
        const QString first = freshHex(64);
        const QString second = freshHex(64);
        h.client->pairingList = {{first, 0, true, {}}, {second, 0, true, {}}};
        if (current)
            h.client->sessionList = {live};
        h.client->cleanupFails = cleanupFails;
        if (firstPairingFails)
            h.client->failingTopics = {first};
        // Address and topic are in place before the set-up, because disconnecting has to find them
        // there and end that pairing too.
        QSettings().setValue(addressKey, address);
        QVERIFY(KeychainHelper::shared().saveString(authTopic, address));
        setUp(h);
        // Drops the ping made by the restore, so that the list compared below holds only what
        // disconnect asks for.
        h.client->calls.clear();

        // Runs an event loop until the coroutine has finished, so all calls to the client have
        // been made when this returns.
        QCoro::waitFor(h.manager.disconnect());
        QStringList calls;
        if (current)
            calls << u"disconnect session "_s + live.topic;
        // The order is fixed: session, clean-up, the client's pairings in list order, then the
        // topic from the keychain, which is not in that list. With a current session that makes
        // five calls, without one four. The failing rows expect the same list, since a failure is
        // printed and the next step follows.
        calls << u"cleanup"_s << u"disconnect pairing "_s + first << u"disconnect pairing "_s + second
              << u"disconnect pairing "_s + authTopic;
        QCOMPARE(h.client->calls, calls);
        QCOMPARE(h.printedStart(u"WalletConnect 2.0 failed to perform cleanup(): "_s), cleanupFails);
        QCOMPARE(h.printedStart(u"WalletConnect 2.0 failed to disconnect pairing: "_s), firstPairingFails);
        QVERIFY(h.printed(u"WalletConnect 2.0 disconnected pairing: pairing "_s + WalletManager::shortTopic(second)));
        QVERIFY(h.printed(u"WalletConnect 2.0 disconnected previous active wallet address: "_s + address));
        QTRY_VERIFY(!h.manager.session());
        QTRY_VERIFY(store().walletAddress().isEmpty());
        QVERIFY(!QSettings().contains(addressKey));
        QTRY_VERIFY(!KeychainHelper::shared().exists(address));
        QVERIFY(!h.lines.join(u'\n').contains(authTopic));
        // Disconnecting from this side leaves the QR code showing, whereas an end reported by the
        // client hides it, as in deletedSessions.
        QVERIFY(store().isShowingWalletConnectV2QRCode());
    }

    void disconnectWithoutStoredWallet()
    {
        Harness h(store());
        setUp(h);
        QCoro::waitFor(h.manager.disconnect());
        // The restore has already printed a longer line with the same beginning. Comparing the
        // whole text makes sure that this one comes from disconnect.
        QCOMPARE(h.lines.last(), u"WalletConnect 2.0 no previous active wallet found"_s);
        QCOMPARE(h.client->calls, QStringList{u"cleanup"_s});
    }

    // The version 1 connection's events reach the manager; its session never goes to the settings.
    void walletConnectV1()
    {
        Harness h(store());
        const QString key = u"VorletWalletConnectV1SessionKey"_s;
        // The manager takes ownership of the connection, so the reference taken below is valid
        // only while the manager keeps it.
        h.manager.setWalletConnect(std::make_unique<Wallet::WalletConnectV1>(h.manager, store(), key));
        Wallet::WalletConnectV1 &v1 = *h.manager.walletConnect();
        store().setIsShowingWalletConnectV1QRCode(true);
        const QString address = freshAddress();

        v1.didConnectSession({u"wc:bridge@1"_s, QStringList{address}, u"Old Wallet"_s});
        QTRY_COMPARE(store().walletAddress(), address);
        QVERIFY(!store().isShowingWalletConnectV1QRCode());
        QVERIFY(h.printed(u"Wallet Address: "_s + address));
        QVERIFY(h.printedStart(u"Session: WalletConnect 1 session with Old Wallet"_s));
        QVERIFY(!QSettings().contains(key));

        // Updates and the opening of the bridge are ignored: no line is printed and the address
        // stays.
        const int before = h.lines.size();
        v1.didUpdateSession();
        v1.didConnectToUrl();
        QTest::qWait(20);
        QCOMPARE(h.lines.size(), before);
        QCOMPARE(store().walletAddress(), address);

        v1.didDisconnect();
        QTRY_VERIFY(store().walletAddress().isEmpty());
        QVERIFY(!QSettings().contains(key));

        // A session without accounts publishes an empty address here, unlike version 2, which
        // publishes nothing. The publishing is queued, so the address set on the next line is in
        // place before it arrives and must be wiped by it.
        v1.didConnectSession({u"wc:bridge@1"_s, std::nullopt, {}});
        store().setWalletAddress(address);
        QTRY_VERIFY(store().walletAddress().isEmpty());
        v1.failedToConnect();
        QTRY_VERIFY(h.printedStart(u"Failed to connect: "_s));
    }
};

// Runs the tests on a QCoreApplication, with an event loop but no window system. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestWalletManager)
#include "tst_walletmanager.moc"
