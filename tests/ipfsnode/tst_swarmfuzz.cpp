// Random-input runs over the swarm's wire decoders: multistream messages, length prefixes,
// Noise frames, handshake messages and payloads, Yamux headers and whole sessions, identify
// messages and binary multiaddrs. Meant to run under AddressSanitizer and
// UndefinedBehaviorSanitizer (-DVORLET_SANITIZE=ON); bounded in count.

#include <keys/ed25519key.h>
#include <p2p/swarm/identifymessage.h>
#include <p2p/transport/lengthprefix.h>
#include <formats/multiaddress.h>
#include <p2p/transport/multistream.h>
#include <p2p/transport/noisehandshake.h>
#include <p2p/transport/noisepayload.h>
#include <p2p/transport/securechannel.h>
#include <p2p/transport/yamuxframe.h>
#include <p2p/transport/yamuxsession.h>
#include <p2p/transport/yamuxstream.h>

#include "randominput.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace IpfsNode;
using namespace IpfsNode::P2p;

namespace {

// Five of the tests share this count; the handshake and whole-session tests set smaller ones,
// since each of their rounds builds new objects and runs an exchange.
constexpr int Rounds = 20000;

// Replays fixed bytes in random-sized pieces and swallows what is written.
class ReplayStream final : public ByteStream
{
public:
    // The generator is held by reference and must outlive the stream. It is the one the test draws
    // its inputs from, so the piece sizes also shift the inputs of later rounds.
    ReplayStream(QByteArray input, QRandomGenerator &random) : m_input(std::move(input)), m_random(random) {}
    std::optional<QByteArray> readSome(Deadline) override
    {
        // Used-up input reads as nullopt, which is how a replayed session meets the end of its
        // stream.
        if (m_input.isEmpty())
            return std::nullopt;
        // bounded(n) yields 0 to n-1, so a piece is never empty: with 10 bytes left it takes 1 to
        // 10, and with 9000 left 1 to 4096. Cuts can fall inside a header or a body.
        const qsizetype take = 1 + m_random.bounded(int(std::min<qsizetype>(m_input.size(), 4096)));
        QByteArray out = m_input.left(take);
        m_input.remove(0, take);
        return out;
    }
    // Reporting success keeps the session going whatever it replies, so only the input decides how
    // it ends.
    bool write(QByteArrayView, Deadline) override { return true; }

private:
    QByteArray m_input;
    QRandomGenerator &m_random;
};

// A well-formed session for mutate to damage: stream 1 opens, carries data and finishes, stream 3
// opens and is reset, then the session says goodbye. Each frame's encoded header is followed by
// its body, if it has one.
QByteArray seedSession()
{
    QByteArray out;
    out += YamuxFrame{YamuxFrame::WindowUpdate, YamuxFrame::Syn, 1, 0}.encode();
    // The length field has to match the bytes appended by hand, here 5 for "hello"; otherwise the
    // next header would be read from the wrong offset.
    out += YamuxFrame{YamuxFrame::Data, 0, 1, 5}.encode() + "hello";
    // Stream 0 stands for the session itself. The 7 is the ping's opaque value, so no body
    // follows.
    out += YamuxFrame{YamuxFrame::Ping, YamuxFrame::Syn, 0, 7}.encode();
    out += YamuxFrame{YamuxFrame::Data, YamuxFrame::Fin, 1, 0}.encode();
    // In a window update the last field is a credit of 1000 bytes, not a body length.
    out += YamuxFrame{YamuxFrame::WindowUpdate, YamuxFrame::Syn, 3, 1000}.encode();
    // A reset frame that still has a body: its two bytes must be consumed for the GoAway header to
    // line up.
    out += YamuxFrame{YamuxFrame::Data, YamuxFrame::Rst, 3, 2}.encode() + "xy";
    out += YamuxFrame{YamuxFrame::GoAway, 0, 0, 0}.encode();
    return out;
}

} // namespace

// Qt Test runs each private slot as a test. Each slot seeds its own generator, so changing the
// draws in one leaves the others' sequences alone. A failed QVERIFY or QCOMPARE returns from the
// slot and ends its remaining rounds.
class TestSwarmFuzz : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void multistreamAndLengthPrefixes()
    {
        QRandomGenerator random(11);
        // Two messages back to back, so decoding the intact seed must stop after the first and
        // leave the second unconsumed.
        const QByteArray seed = Multistream::encode("/multistream/1.0.0") + Multistream::encode("/ipfs/id/1.0.0");
        for (int i = 0; i < Rounds; ++i) {
            // Odd rounds damage the valid seed, which reaches deeper into the decoder; even rounds
            // use plain random bytes.
            const QByteArray input = i % 2 ? mutate(random, seed) : randomBytes(random, 64);
            const auto message = Multistream::decode(input);
            if (message.state == LengthPrefix::State::Complete) {
                QVERIFY(message.consumed <= input.size());
                QVERIFY(message.body.size() < Multistream::MaxMessage && !message.body.isEmpty());
                QCOMPARE(Multistream::decode(Multistream::encode(message.body)).body, message.body);
            }
            // The limit is inclusive: a 32-byte body may come back complete, a 33-byte one may
            // not.
            const auto frame = LengthPrefix::take(input, 32);
            if (frame.state == LengthPrefix::State::Complete) {
                QVERIFY(frame.body.size() <= 32 && frame.consumed <= input.size());
                // Comparing with the raw input demands one spelling per length. A padded prefix
                // that was accepted would re-encode shorter and fail here.
                QCOMPARE(LengthPrefix::encode(frame.body), input.left(frame.consumed));
            }
        }
    }

    void noiseFramesAndPayloads()
    {
        QRandomGenerator random(12);
        const Ed25519Key key = Ed25519Key::generate();
        const QByteArray staticKey(32, '\x42');
        NoisePayload real;
        real.identityKey = key.publicProtobuf();
        real.identitySignature = key.sign(NoisePayload::signedText(staticKey));
        const QByteArray seed = real.encode();
        // Proves the undamaged payload verifies; without it the loop's identity check could pass
        // simply because nothing ever verified.
        QVERIFY(real.verifiedPeerId(staticKey) == key.peerIdBytes());
        for (int i = 0; i < Rounds; ++i) {
            const QByteArray input = i % 2 ? mutate(random, seed) : randomBytes(random, 160);
            if (const auto payload = NoisePayload::decode(input)) {
                // Damage may miss both key and signature, so success is allowed, but only with the
                // original identity.
                const auto peer = payload->verifiedPeerId(staticKey);
                // A changed key or signature never verifies as someone.
                if (peer)
                    QCOMPARE(*peer, key.peerIdBytes());
            }
            // The pair holds the frame's content and the number of input bytes it took up.
            if (const auto frame = NoiseFrame::take(input)) {
                QVERIFY(frame->second <= input.size());
                QCOMPARE(NoiseFrame::encode(frame->first), input.left(frame->second));
            }
            if (const auto id = ed25519PeerIdFromPublicKey(input))
                QVERIFY(PeerId::ed25519PublicKey(*id).has_value());
        }
    }

    // Every handshake message a peer could send, garbled: the state machine refuses it and
    // never takes a wrong identity.
    void noiseHandshakeMessages()
    {
        QRandomGenerator random(13);
        const Ed25519Key alice = Ed25519Key::generate();
        const Ed25519Key bob = Ed25519Key::generate();
        for (int i = 0; i < 1500; ++i) {
            NoiseHandshake initiator(alice, true);
            NoiseHandshake responder(bob, false);
            const QByteArray first = initiator.writeMessage();
            // Picks which of the three messages is garbled: rounds 0, 3, 6 the first, 1, 4, 7 the
            // second, 2, 5, 8 the third. Within each group i still alternates between odd and
            // even, so both kinds of garbling occur.
            const int step = i % 3;
            if (step == 0) {
                NoiseHandshake victim(bob, false);
                victim.readMessage(randomBytes(random, 120)); // plaintext: anything of 32 bytes or more passes
                continue;
            }
            QVERIFY(responder.readMessage(first));
            const QByteArray second = responder.writeMessage();
            if (step == 1) {
                // Depends on the garbled bytes differing from the real message, which would be
                // accepted.
                QVERIFY(!initiator.readMessage(i % 2 ? mutate(random, second) : randomBytes(random, 200)));
                QVERIFY(initiator.remotePeerId().isEmpty());
                continue;
            }
            QVERIFY(initiator.readMessage(second));
            // The initiator learns the peer from the second message; the responder has to wait for
            // the third, hence its empty id below.
            QCOMPARE(initiator.remotePeerId(), bob.peerIdBytes());
            const QByteArray third = initiator.writeMessage();
            QVERIFY(!responder.readMessage(i % 2 ? mutate(random, third) : randomBytes(random, 200)));
            QVERIFY(responder.remotePeerId().isEmpty());
        }
    }

    void yamuxHeaders()
    {
        QRandomGenerator random(14);
        for (int i = 0; i < Rounds; ++i) {
            const QByteArray input = randomBytes(random, 14);
            // Refusals are checked too: a full header with version byte 0 and a type from 0 to 3
            // must decode, so one starting 00 02 may not be turned down.
            if (const auto frame = YamuxFrame::decode(input))
                QCOMPARE(frame->encode(), input.left(YamuxFrame::HeaderSize));
            else
                QVERIFY(input.size() < YamuxFrame::HeaderSize || input[0] != 0 || uchar(input[1]) > 3);
        }
    }

    // Whole sessions of garbled frames run to their end without fault.
    void yamuxSessions()
    {
        QRandomGenerator random(15);
        const QByteArray seed = seedSession();
        for (int i = 0; i < 3000; ++i) {
            auto input = std::make_shared<ReplayStream>(i % 2 ? mutate(random, seed) : randomBytes(random, 400), random);
            auto session = std::make_shared<YamuxSession>(input, QByteArray(), false, YamuxSession::Limits{});
            // Handlers are set before run() so that streams opened by the input find them.
            // Whatever a stream has received, up to 1 MiB, is taken and dropped.
            session->setHandlers({}, [](const std::shared_ptr<YamuxStream> &stream) { stream->takeReceived(1 << 20); });
            // However the input ends, run() must return a non-empty reason and leave the session
            // closed.
            QVERIFY(!session->run().isEmpty());
            QVERIFY(session->isClosed());
        }
    }

    // Address texts come from config files and DNS records.
    void multiaddrTexts()
    {
        QRandomGenerator random(17);
        // Valid parts mixed with bad ones, such as port 65536, one past the largest, a bare slash
        // and an unknown name.
        const QStringList tokens = {u"/ip4"_s, u"/ip6"_s, u"/tcp"_s, u"/udp"_s, u"/dns4"_s, u"/dnsaddr"_s, u"/p2p"_s,
                                    u"/quic"_s, u"/127.0.0.1"_s, u"/::1"_s, u"/4001"_s, u"/65536"_s, u"/"_s,
                                    u"/example.test"_s, u"/12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq"_s, u"/x"_s};
        for (int i = 0; i < Rounds; ++i) {
            QString text;
            // Counts down to 0 inclusive, so a draw of 0 to 7 joins 1 to 8 tokens.
            for (int n = random.bounded(8); n >= 0; --n)
                text += tokens[random.bounded(int(tokens.size()))];
            const auto binary = Multiaddress::fromText(text);
            if (!binary)
                continue;
            const auto again = Multiaddress::toText(*binary);
            QVERIFY2(again, qPrintable(text));
            // Compares the binary forms, so toText may spell an address differently from the
            // input.
            QCOMPARE(Multiaddress::fromText(*again), binary);
        }
    }

    void identifyMessages()
    {
        QRandomGenerator random(16);
        IdentifyMessage real;
        real.protocolVersion = "ipfs/0.1.0";
        real.agentVersion = "vorlet-ipfsnode/0.15.0";
        real.publicKey = Ed25519Key::generate().publicProtobuf();
        // These texts are dereferenced unchecked and must stay parseable.
        real.listenAddresses = {*Multiaddress::fromText(u"/ip4/127.0.0.1/tcp/4001"_s),
                                *Multiaddress::fromText(u"/ip6/::1/tcp/4001"_s)};
        real.observedAddress = *Multiaddress::fromText(u"/ip4/10.0.0.1/tcp/5000"_s);
        real.protocols = {"/ipfs/id/1.0.0", "/ipfs/ping/1.0.0"};
        const QByteArray seed = real.encode();
        QCOMPARE(IdentifyMessage::decode(seed)->protocols, real.protocols);
        for (int i = 0; i < Rounds; ++i) {
            const QByteArray input = i % 2 ? mutate(random, seed) : randomBytes(random, 200);
            const auto message = IdentifyMessage::decode(input);
            if (!message)
                continue;
            // Re-encodes the decoded message instead of comparing with the input, whose bytes may
            // differ yet decode to the same fields.
            const auto again = IdentifyMessage::decode(message->encode());
            QVERIFY(again);
            QCOMPARE(again->protocols, message->protocols);
            QCOMPARE(again->listenAddresses, message->listenAddresses);
            for (const QByteArray &address : message->listenAddresses) {
                // Whatever address text comes out of a peer's bytes parses back to them.
                if (const auto text = Multiaddress::toText(address))
                    QCOMPARE(Multiaddress::fromText(*text), std::optional<QByteArray>(address));
                // Results are ignored; these calls only have to survive the bytes, including
                // addresses that toText refused.
                Multiaddress::tcpEndpoint(address);
                Multiaddress::peerId(address);
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSwarmFuzz)
#include "tst_swarmfuzz.moc"
