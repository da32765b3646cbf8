/*
 * Checks keys, envelopes, relay tokens and pairing links against published test vectors, by round
 * trips, and against JavaScript packages run in a node process. Key agreement and tokens are
 * compared byte for byte. Envelopes are made with fresh keys, so they are tested by opening them
 * again, by flipping single bits and by letting each side open what the other sealed. The
 * JavaScript comparisons depend on node and on the packages under VORLET_NPM_PEERS; the other
 * tests need neither.
 */
#include <walletconnect/cryptobytes.h>
#include <walletconnect/envelope.h>
#include <walletconnect/pairinguri.h>
#include <walletconnect/relayidentity.h>
#include <walletconnect/x25519keypair.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::WalletConnect;

// fromHex() skips characters that aren't hex digits, so a mistyped vector shows up as a shorter
// array.
static QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Runs one request through the maintained JavaScript packages (tests/walletconnect/data/peer.mjs).
static QJsonObject askPeer(const QJsonObject &request)
{
    // The request travels as one command-line argument without a shell, so its quotes need no
    // escaping; the answer is read as one JSON object from standard output.
    QProcess node;
    node.start(u"node"_s, {QStringLiteral(VORLET_TEST_DATA "/peer.mjs"),
                           QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))});
    // A failed start, a run over 30 seconds or a non-zero exit code ends in an empty object, after
    // the script's error text is logged. Callers notice it by isEmpty() or by an empty field in a
    // comparison.
    if (!node.waitForFinished(30000) || node.exitCode() != 0) {
        qWarning() << node.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(node.readAllStandardOutput()).object();
}

class TestCrypto : public QObject
{
    Q_OBJECT

private:
    void requirePeers()
    {
        const QString peers = qEnvironmentVariable("VORLET_NPM_PEERS");
        if (QStandardPaths::findExecutable(u"node"_s).isEmpty())
            QSKIP("node is not installed");
        if (!QDir(peers + u"/node_modules/@walletconnect/utils"_s).exists()
            || !QDir(peers + u"/node_modules/@walletconnect/relay-auth"_s).exists())
            QSKIP("the npm peers are not installed (no registry); run scripts/test.sh with network");
    }

private Q_SLOTS:
    void keyAgreementMatchesTheReferenceVectors()
    {
        // X25519 from RFC 7748 section 6.1.
        auto alice = X25519KeyPair::fromPrivateKey(
            hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
        auto bob = X25519KeyPair::fromPrivateKey(
            hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
        QVERIFY(alice && bob);
        QCOMPARE(alice->publicKey(),
                 hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
        QCOMPARE(bob->publicKey(),
                 hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
        QCOMPARE(*alice->sharedSecret(bob->publicKey()),
                 hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"));
        // Each side combines its own private key with the other's public key. The derived value
        // isn't pinned here, only that both sides arrive at the same one.
        QCOMPARE(*alice->deriveSymKey(bob->publicKey()), *bob->deriveSymKey(alice->publicKey()));

        // HKDF-SHA256 without salt and info: RFC 5869 test case 3.
        QCOMPARE(CryptoBytes::hkdfSha256(QByteArray(22, '\x0b'), {}, {}, 42),
                 hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d"
                     "9d201395faa4b61a96c8"));

        // One byte short for a private key and one byte too many for a public key: wrong lengths
        // must be refused, not padded or cut to 32.
        QVERIFY(!X25519KeyPair::fromPrivateKey(QByteArray(31, 'a')));
        QVERIFY(!alice->sharedSecret(QByteArray(33, 'a')));
    }

    void envelopesRoundTripAndRefuseChanges_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("flip"); // byte to change in the decoded envelope, -1 for none
        QTest::addColumn<bool>("opens");
        QTest::newRow("type 0") << 0 << -1 << true;
        QTest::newRow("type 1") << 1 << -1 << true;
        // In type 0 the type byte is at 0, the iv at 1 to 12 and the text from 13 on. Byte 3
        // therefore lies in the iv, and byte 14 is the second byte of the text.
        QTest::newRow("type 0, iv changed") << 0 << 3 << false;
        QTest::newRow("type 0, text changed") << 0 << 14 << false;
        // Other negative values count from the end: -2 is the last byte but one, inside the
        // 16-byte tag. As -1 means no change, the very last byte can't be chosen.
        QTest::newRow("type 0, tag changed") << 0 << -2 << false;
        // Type 1 has the sender's 32-byte public key at bytes 1 to 32, so byte 5 lies in it and
        // the receiver derives another key.
        QTest::newRow("type 1, sender key changed") << 1 << 5 << false;
        QTest::newRow("type 1, tag changed") << 1 << -2 << false;
    }

    void envelopesRoundTripAndRefuseChanges()
    {
        QFETCH(int, type);
        QFETCH(int, flip);
        QFETCH(bool, opens);
        auto sender = X25519KeyPair::generate();
        auto receiver = X25519KeyPair::generate();
        // The sender's view of the key. In type 1 openWith() has to reach the same key from the
        // receiver's private key and the public key inside the envelope.
        const QByteArray symKey = *sender->deriveSymKey(receiver->publicKey());
        const QByteArray message = R"({"id":1,"jsonrpc":"2.0","result":true})";
        auto sealed = Envelope::seal(message, symKey, Envelope::Type(type), sender->publicKey());
        QVERIFY(sealed);
        QByteArray raw = QByteArray::fromBase64(sealed->toLatin1());
        QCOMPARE(raw.at(0), char(type));
        // The message has 38 bytes, so type 0 gives 1 + 12 + 38 + 16 = 67 and type 1 gives 99. The
        // sender's key is passed to seal() for both types; this size shows that type 0 leaves it
        // out.
        QCOMPARE(raw.size(), 1 + (type == 1 ? 32 : 0) + 12 + message.size() + 16);
        // With -2 and type 0 this is byte 67 - 2 = 65. A single flipped bit has to be enough for a
        // refusal.
        if (flip != -1)
            raw[flip >= 0 ? flip : raw.size() + flip] ^= 0x01;
        auto envelope = Envelope::decode(QString::fromLatin1(raw.toBase64()));
        // Decoding has to succeed for the changed envelopes as well; the change is noticed only on
        // opening, when the tag is checked.
        QVERIFY(envelope);
        auto opened = type == 1 ? envelope->openWith(*receiver) : envelope->open(symKey);
        QCOMPARE(bool(opened), opens);
        if (opens)
            QCOMPARE(*opened, message);
        // Another key never opens it.
        QVERIFY(!envelope->open(CryptoBytes::random(32)));
    }

    void relayTokenHasTheReferenceForm()
    {
        // Ed25519 from RFC 8032 section 7.1, test 1.
        auto identity = RelayIdentity::fromSeed(
            hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"));
        QVERIFY(identity);
        QCOMPARE(identity->publicKey(),
                 hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
        // This beginning is common to Ed25519 keys in did:key form, because the key type is
        // encoded ahead of the key bytes.
        QVERIFY(identity->did().startsWith(u"did:key:z6Mk"_s));
        auto jwt = identity->signJwt(u"c479fe5dc464e771e78b193d239a65b58d278cad1c34bfb0b5716e5bb514928e"_s,
                                     u"wss://relay.example.com"_s, 1656910097, 86400);
        QVERIFY(jwt);
        const QStringList parts = jwt->split(u'.');
        QCOMPARE(parts.size(), 3);
        // Compared as encoded text, so the header's field order and spacing are part of the check.
        QCOMPARE(parts[0], u"eyJhbGciOiJFZERTQSIsInR5cCI6IkpXVCJ9"_s);
        const QByteArray claims =
            QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
        // Compared as bytes, so the order iss, sub, aud, iat, exp counts too. The expiry is the
        // issue time plus the ttl: 1656910097 + 86400 = 1656996497.
        QCOMPARE(claims, (u"{\"iss\":\""_s + identity->did()
                          + u"\",\"sub\":\"c479fe5dc464e771e78b193d239a65b58d278cad1c34bfb0b5716e5bb514928e\","
                            "\"aud\":\"wss://relay.example.com\",\"iat\":1656910097,\"exp\":1656996497}"_s)
                             .toUtf8());
        // An Ed25519 signature has 64 bytes.
        QCOMPARE(QByteArray::fromBase64(parts[2].toLatin1(), QByteArray::Base64UrlEncoding).size(), 64);
        // Quote and backslash get a backslash, the newline its short form, and the other control
        // character four hex digits.
        QCOMPARE(jsonStringLiteral(u"a\"b\\c\n\x01"_s), u"\"a\\\"b\\\\c\\n\\u0001\""_s);
    }

    void pairingUris_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("valid");
        const QString topic = u"7f6e504bfad60b485450578e05678ed3e8e8c4751d3c6160be17160d63ec90f9"_s;
        const QString key = u"587d5484ce2a2a6ee3ba1962fdd7e8588e06200c46823bd18fbd67def96ad303"_s;
        // The parameters stand in the order in which toString() writes them, because pairingUris()
        // expects this row back character for character.
        QTest::newRow("full") << u"wc:%1@2?symKey=%2&relay-protocol=irn&methods=[wc_sessionPropose],[wc_authRequest,wc_authBatchRequest]&expiryTimestamp=1705667684"_s.arg(topic, key) << true;
        // Here the protocol comes before the key: the order of parameters must not matter to the
        // parser.
        QTest::newRow("no methods or expiry") << u"wc:%1@2?relay-protocol=irn&symKey=%2"_s.arg(topic, key) << true;
        // From here on each row departs from a valid link in one place, so a row that parses
        // points at the missing check.
        QTest::newRow("version 1") << u"wc:%1@1?symKey=%2&relay-protocol=irn"_s.arg(topic, key) << false;
        QTest::newRow("short topic") << u"wc:abc@2?symKey=%1&relay-protocol=irn"_s.arg(key) << false;
        QTest::newRow("short key") << u"wc:%1@2?symKey=abcd&relay-protocol=irn"_s.arg(topic) << false;
        // 64 characters, the right length for a 32-byte key, so only the digits can be the reason
        // for refusal.
        QTest::newRow("key not hex") << u"wc:%1@2?symKey=%2&relay-protocol=irn"_s.arg(topic, QString(64, u'g')) << false;
        QTest::newRow("no protocol") << u"wc:%1@2?symKey=%2"_s.arg(topic, key) << false;
        QTest::newRow("bad expiry") << u"wc:%1@2?symKey=%2&relay-protocol=irn&expiryTimestamp=x"_s.arg(topic, key) << false;
        QTest::newRow("other scheme") << u"wx:%1@2?symKey=%2&relay-protocol=irn"_s.arg(topic, key) << false;
    }

    void pairingUris()
    {
        QFETCH(QString, uri);
        QFETCH(bool, valid);
        auto parsed = PairingUri::parse(uri);
        QCOMPARE(bool(parsed), valid);
        if (!valid)
            return;
        QCOMPARE(parsed->relayProtocol, u"irn"_s);
        QCOMPARE(parsed->symKey.size(), 32);
        // The text may change on the way, as with the row whose protocol comes first, so the round
        // trip is compared field by field.
        auto again = PairingUri::parse(parsed->toString());
        QVERIFY(again);
        QCOMPARE(again->topic, parsed->topic);
        QCOMPARE(again->symKey, parsed->symKey);
        QCOMPARE(again->methods, parsed->methods);
        QCOMPARE(again->expiryTimestamp, parsed->expiryTimestamp);
        // Only the full row has methods. Its two bracketed groups become two lists, and the comma
        // inside the second separates two methods of one group.
        if (uri.contains(u"methods"_s)) {
            QCOMPARE(parsed->methods.size(), 2);
            QCOMPARE(parsed->methods[1], QStringList({u"wc_authRequest"_s, u"wc_authBatchRequest"_s}));
            QCOMPARE(parsed->toString(), uri);
        }
    }

    void relayTokenEqualsTheJavaScriptOne()
    {
        requirePeers();
        // A fresh seed for each run; the other inputs of the token go to both sides alike, with a
        // fixed issue time.
        const QByteArray seed = CryptoBytes::random(32);
        auto identity = RelayIdentity::fromSeed(seed);
        const QString sub = QString::fromLatin1(CryptoBytes::random(32).toHex());
        const QString aud = u"wss://relay.walletconnect.com"_s;
        const QJsonObject answer = askPeer({{u"op"_s, u"jwt"_s},
                                            {u"seed"_s, QString::fromLatin1(seed.toHex())},
                                            {u"sub"_s, sub},
                                            {u"aud"_s, aud},
                                            {u"iat"_s, 1700000000},
                                            {u"ttl"_s, 86400}});
        QVERIFY(!answer.isEmpty());
        QCOMPARE(identity->did(), answer.value(u"did"_s).toString());
        // Ed25519 signing is deterministic, so equal claims and an equal seed must give the same
        // token down to the signature.
        QCOMPARE(*identity->signJwt(sub, aud, 1700000000, 86400), answer.value(u"jwt"_s).toString());
    }

    void envelopesInteroperate()
    {
        requirePeers();
        auto own = X25519KeyPair::generate();
        auto peer = X25519KeyPair::generate();
        // The script derives from the peer's private key and our public key, the mirror of
        // deriveSymKey() below. Key and topic must both agree.
        const QJsonObject derived = askPeer({{u"op"_s, u"derive"_s},
                                             {u"privateKey"_s, QString::fromLatin1(peer->privateKey().toHex())},
                                             {u"publicKey"_s, QString::fromLatin1(own->publicKey().toHex())}});
        QVERIFY(!derived.isEmpty());
        const QByteArray symKey = *own->deriveSymKey(peer->publicKey());
        QCOMPARE(derived.value(u"symKey"_s).toString(), QString::fromLatin1(symKey.toHex()));
        QCOMPARE(derived.value(u"topic"_s).toString(), CryptoBytes::topicOf(symKey));

        // The letter after the JSON isn't ASCII, so the text must pass through UTF-8 alike on both
        // sides. The envelope carries it as plain bytes, so it needn't be valid JSON.
        const QString message = u"{\"id\":1700000000000123,\"jsonrpc\":\"2.0\",\"method\":\"wc_pairingPing\",\"params\":{}} Ξ"_s;
        for (int type : {0, 1}) {
            // Sealed by JavaScript, opened here.
            QJsonObject seal{{u"op"_s, u"seal"_s},
                             {u"type"_s, type},
                             {u"symKey"_s, QString::fromLatin1(symKey.toHex())},
                             {u"message"_s, message}};
            // openWith() reads the sender's public key from the envelope, so for type 1 the script
            // has to be given the peer's key to put there.
            if (type == 1)
                seal.insert(u"senderPublicKey"_s, QString::fromLatin1(peer->publicKey().toHex()));
            const QString theirs = askPeer(seal).value(u"encoded"_s).toString();
            auto envelope = Envelope::decode(theirs);
            QVERIFY2(envelope, qPrintable(theirs));
            auto opened = type == 1 ? envelope->openWith(*own) : envelope->open(symKey);
            QVERIFY(opened);
            QCOMPARE(QString::fromUtf8(*opened), message);

            // Sealed here, opened by JavaScript.
            auto ours = Envelope::seal(message.toUtf8(), symKey, Envelope::Type(type), own->publicKey());
            // The script gets symKey itself for both types, so this direction checks the layout
            // and the cipher; the derivation was compared above.
            const QJsonObject answer = askPeer({{u"op"_s, u"open"_s},
                                                {u"symKey"_s, QString::fromLatin1(symKey.toHex())},
                                                {u"encoded"_s, *ours}});
            QCOMPARE(answer.value(u"message"_s).toString(), message);
        }
    }
};

QTEST_GUILESS_MAIN(TestCrypto)
#include "tst_crypto.moc"
