/*
 * Feeds valid, malformed and random input to the decoders for relay messages, sealed envelopes and
 * pairing links. A table of JSON texts settles what is accepted as a message, and a message that
 * is accepted must keep its id, method and error code when encoded and decoded again. A long loop
 * then gives the same decoders noise and slightly damaged copies of good input. There the result
 * matters less than that the call returns, except that a damaged envelope may not open to a
 * different message.
 */
#include <walletconnect/cryptobytes.h>
#include <walletconnect/envelope.h>
#include <walletconnect/pairinguri.h>
#include <walletconnect/rpcmessage.h>

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::WalletConnect;

// Mutates a valid input: flips, inserts, deletes or truncates a few bytes.
static QByteArray mutate(QByteArray input, QRandomGenerator &random)
{
    // bounded(4) yields 0 to 3, so one to four edits are made. The loop stops early once a removal
    // or truncation has emptied the input, because an empty array has no position left to pick.
    const int edits = 1 + random.bounded(4);
    for (int i = 0; i < edits && !input.isEmpty(); ++i) {
        const int at = random.bounded(int(input.size()));
        // An overwrite can draw the byte that is already there, so a "mutated" input may come back
        // unchanged. Truncating at position 0 gives the empty input.
        switch (random.bounded(4)) {
        case 0: input[at] = char(random.bounded(256)); break;
        case 1: input.insert(at, char(random.bounded(256))); break;
        case 2: input.remove(at, 1); break;
        default: input.truncate(at); break;
        }
    }
    return input;
}

class TestDecoders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rpcMessages_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("kind");
        QTest::newRow("request") << QByteArray(R"({"id":1700000000000123,"jsonrpc":"2.0","method":"wc_pairingPing","params":{}})") << true << int(RpcMessage::Kind::Request);
        // This id lies above 2^53, where a double no longer holds each integer: near 1.7e18
        // doubles are 256 apart, and the nearest one is 1700000000000123392. A decoder that went
        // through double would therefore lose the last digits.
        QTest::newRow("big relay id") << QByteArray(R"({"id":1700000000000123456,"jsonrpc":"2.0","result":true})") << true << int(RpcMessage::Kind::Result);
        QTest::newRow("error") << QByteArray(R"({"id":5,"jsonrpc":"2.0","error":{"code":5000,"message":"User rejected."}})") << true << int(RpcMessage::Kind::Error);
        // For the refused rows the kind is a filler: the test returns before it compares it.
        QTest::newRow("no version") << QByteArray(R"({"id":5,"result":true})") << false << 0;
        QTest::newRow("string id") << QByteArray(R"({"id":"5","jsonrpc":"2.0","result":true})") << false << 0;
        QTest::newRow("fractional id") << QByteArray(R"({"id":5.5,"jsonrpc":"2.0","result":true})") << false << 0;
        QTest::newRow("result and error") << QByteArray(R"({"id":5,"jsonrpc":"2.0","result":1,"error":{"code":1}})") << false << 0;
        QTest::newRow("method not text") << QByteArray(R"({"id":5,"jsonrpc":"2.0","method":7})") << false << 0;
        QTest::newRow("error without code") << QByteArray(R"({"id":5,"jsonrpc":"2.0","error":{"message":"x"}})") << false << 0;
        QTest::newRow("array") << QByteArray(R"([{"id":5,"jsonrpc":"2.0","result":true}])") << false << 0;
    }

    void rpcMessages()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, valid);
        QFETCH(int, kind);
        auto message = RpcMessage::decode(json);
        QCOMPARE(bool(message), valid);
        if (!valid)
            return;
        QCOMPARE(int(message->kind), kind);
        // The round trip shows that encode() writes what decode() requires, including the version
        // field and an id in integer form.
        auto again = RpcMessage::decode(message->encode());
        QVERIFY(again);
        QCOMPARE(again->id, message->id);
        QCOMPARE(again->method, message->method);
        QCOMPARE(again->errorCode, message->errorCode);
        if (QTest::currentDataTag() == QByteArrayLiteral("big relay id"))
            QCOMPARE(message->id, Q_INT64_C(1700000000000123456));
    }

    // Random and mutated inputs to every decoder: none may crash, read out of bounds or accept
    // a changed envelope. Run under the sanitizer build as well.
    void randomInputsDecodeSafely()
    {
        // The fixed seed repeats the same sequence of numbers in each run. The key is not drawn
        // from this generator.
        QRandomGenerator random(20261219);
        const QByteArray symKey = CryptoBytes::random(32);
        const QByteArray message = R"({"id":1,"jsonrpc":"2.0","method":"wc_sessionPing","params":{}})";
        const QByteArray envelope = Envelope::seal(message, symKey)->toLatin1();
        const QByteArray uri = "wc:7f6e504bfad60b485450578e05678ed3e8e8c4751d3c6160be17160d63ec90f9@2?"
                               "symKey=587d5484ce2a2a6ee3ba1962fdd7e8588e06200c46823bd18fbd67def96ad303"
                               "&relay-protocol=irn&methods=[wc_sessionPropose]&expiryTimestamp=1";
        int opened = 0;
        for (int round = 0; round < 20000; ++round) {
            // Lengths run from 0 to 95, so empty input is covered too.
            QByteArray noise(random.bounded(96), '\0');
            for (char &c : noise)
                c = char(random.bounded(256));

            // Noise is wrapped in base64 first, so that it gets past the text layer and reaches
            // the code that takes the bytes apart.
            auto fromNoise = Envelope::decode(QString::fromLatin1(noise.toBase64()));
            if (fromNoise)
                QVERIFY(!fromNoise->open(symKey));
            auto changed = Envelope::decode(QString::fromLatin1(mutate(envelope, random)));
            if (changed) {
                auto text = changed->open(symKey);
                if (text) {
                    // Only a change the base64 decoder ignores can still open, and then to the
                    // very message sealed.
                    QCOMPARE(*text, message);
                    ++opened;
                }
            }
            (void)RpcMessage::decode(noise);
            auto rpc = RpcMessage::decode(mutate(message, random));
            if (rpc)
                QVERIFY(RpcMessage::decode(rpc->encode()));
            (void)PairingUri::parse(QString::fromLatin1(mutate(uri, random)));
            (void)PairingUri::parse(QString::fromUtf8(noise));
        }
        // Some rounds may open, for example after a byte was replaced by itself. The test fails
        // here only if all 20000 did, which would mean that no mutation was ever noticed.
        QVERIFY(opened < 20000);
    }
};

QTEST_GUILESS_MAIN(TestDecoders)
#include "tst_decoders.moc"
