#include <formats/cid.h>
#include <command.h>
#include <unixfs/dagpbnode.h>
#include <keys/ed25519key.h>
#include <unixfs/hamtshard.h>
#include <keys/identitykey.h>
#include <naming/ipnsrecord.h>
#include <formats/multiaddress.h>
#include <formats/multibase.h>
#include <keys/publickey.h>
#include <p2p/swarm/identifymessage.h>
#include <servers/responseformat.h>
#include <formats/varint.h>

#include <QRandomGenerator>
#include <QTest>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <secp256k1.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace IpfsNode;

namespace {

const QByteArray specPrivateKey = QByteArray::fromHex(
    "080112407e0830617c4a7de83925dfb2694556b12936c477a0e1feb2e148ec9da60fee7d1ed1e8fae2c4a144b8be8fd4b47bf3d3b34b871c3cacf6010f0e42d474fce27e");

Ed25519Key specKey()
{
    return *Ed25519Key::fromPrivateProtobuf(specPrivateKey);
}

// A key pair of one libp2p type made here: its PublicKey message and a signer as peers sign.
struct TestIdentity
{
    QByteArray publicMessage;
    std::function<QByteArray(QByteArrayView)> sign;
};

QByteArray keyMessage(int type, const QByteArray &data)
{
    QByteArray out = "\x08" + QByteArray(1, char(type)) + "\x12";
    appendVarint(out, std::uint64_t(data.size()));
    return out + data;
}

// RSA, ECDSA or Ed25519 through OpenSSL: the public key as DER PKIX (raw for Ed25519).
TestIdentity opensslIdentity(int type, std::shared_ptr<EVP_PKEY> key)
{
    QByteArray data;
    if (type == 1) {
        data.resize(32);
        size_t length = 32;
        EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(data.data()), &length);
    } else {
        unsigned char *der = nullptr;
        const int length = i2d_PUBKEY(key.get(), &der);
        data = QByteArray(reinterpret_cast<const char *>(der), length);
        OPENSSL_free(der);
    }
    return {keyMessage(type, data), [type, key](QByteArrayView message) {
                std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
                EVP_DigestSignInit(ctx.get(), nullptr, type == 1 ? nullptr : EVP_sha256(), nullptr, key.get());
                size_t length = 0;
                const auto *in = reinterpret_cast<const unsigned char *>(message.data());
                EVP_DigestSign(ctx.get(), nullptr, &length, in, size_t(message.size()));
                QByteArray signature(qsizetype(length), '\0');
                EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, in,
                               size_t(message.size()));
                return signature.left(qsizetype(length));
            }};
}

TestIdentity identityOfType(const QString &type)
{
    if (type == u"RSA-2048"_s || type == u"RSA-1024"_s)
        return opensslIdentity(0, std::shared_ptr<EVP_PKEY>(EVP_RSA_gen(type.endsWith(u"2048"_s) ? 2048 : 1024), &EVP_PKEY_free));
    if (type == u"ECDSA-P256"_s)
        return opensslIdentity(3, std::shared_ptr<EVP_PKEY>(EVP_EC_gen("P-256"), &EVP_PKEY_free));
    if (type == u"Ed25519"_s)
        return opensslIdentity(1, std::shared_ptr<EVP_PKEY>(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free));
    // secp256k1: a compressed point, DER signatures over the SHA-256 digest.
    static secp256k1_context *context = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    const QByteArray secret = sha256(type.toUtf8());
    const auto *seckey = reinterpret_cast<const unsigned char *>(secret.constData());
    secp256k1_pubkey point;
    if (!secp256k1_ec_pubkey_create(context, &point, seckey))
        qFatal("the test key cannot be made");
    QByteArray compressed(33, '\0');
    size_t length = 33;
    secp256k1_ec_pubkey_serialize(context, reinterpret_cast<unsigned char *>(compressed.data()), &length, &point,
                                  SECP256K1_EC_COMPRESSED);
    return {keyMessage(2, compressed), [secret](QByteArrayView message) {
                const QByteArray digest = sha256(message);
                secp256k1_ecdsa_signature signature;
                secp256k1_ecdsa_sign(context, &signature, reinterpret_cast<const unsigned char *>(digest.constData()),
                                     reinterpret_cast<const unsigned char *>(secret.constData()), nullptr, nullptr);
                QByteArray der(72, '\0');
                size_t size = 72;
                secp256k1_ecdsa_signature_serialize_der(context, reinterpret_cast<unsigned char *>(der.data()), &size,
                                                        &signature);
                return der.left(qsizetype(size));
            }};
}

} // namespace

class TestFormats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cidText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytesHex"); // empty: must be rejected
        QTest::addColumn<QByteArray>("canonical");
        const QByteArray hello = "01551220a948904f2f0f479b8f8197694b30184b0d2ed1c1cd2a1ec0fb85d299a192a447";
        const QByteArray helloText = "bafkreifjjcie6lypi6ny7amxnfftagclbuxndqonfipmb64f2km2devei4";
        QTest::newRow("base32") << helloText << hello << helloText;
        QTest::newRow("base32-upper") << helloText.toUpper() << hello << helloText;
        QTest::newRow("base58") << "zb2rhi36Gc9GJWijLEL6zW45MBux5FcFv5gJmjXA7VAMozEXY"_ba << hello << helloText;
        QTest::newRow("hex") << 'f' + hello << hello << helloText;
        QTest::newRow("empty-dir-base58") << "zdj7WbTaiJT1fgatdet9Ei9iDB5hdCxkbVyhyh8YTUnXMiwYi"_ba
                                          << "0170122059948439065f29619ef41280cbb932be52c56d99c5966b65e0111239f098bbef"_ba
                                          << "bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354"_ba;
        QTest::newRow("v0") << "QmUNLLsPACCz1vLxQVkXqqLX5R1X345qqfHbsf67hvA3Nn"_ba
                            << "122059948439065f29619ef41280cbb932be52c56d99c5966b65e0111239f098bbef"_ba
                            << "QmUNLLsPACCz1vLxQVkXqqLX5R1X345qqfHbsf67hvA3Nn"_ba;
        QTest::newRow("empty") << ""_ba << ""_ba << ""_ba;
        QTest::newRow("prefix-only") << "b"_ba << ""_ba << ""_ba;
        QTest::newRow("unknown-base") << "xabc"_ba << ""_ba << ""_ba;
        QTest::newRow("truncated") << helloText.chopped(3) << ""_ba << ""_ba;
        QTest::newRow("v0-bad-char") << "QmUNLLsPACCz1vLxQVkXqqLX5R1X345qqfHbsf67hvA3N0"_ba << ""_ba << ""_ba;
        QTest::newRow("version-2") << "bciqfs2dh5xa"_ba << ""_ba << ""_ba;
    }

    void cidText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytesHex);
        QFETCH(QByteArray, canonical);
        const auto cid = Cid::parse(text);
        if (bytesHex.isEmpty()) {
            QVERIFY(!cid);
            return;
        }
        QVERIFY(cid);
        QCOMPARE(cid->bytes().toHex(), bytesHex);
        QCOMPARE(cid->toText(), canonical);
    }

    void peerIds_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("base36");
        QTest::newRow("base58") << "12D3KooWFB51PRY9BxcXSH6khFXw1BZeszeLDy7C8GciskqCTZn5"_ba
                                << "k51qzi5uqu5di608geewp3nqkg0bpujoasmka7ftkyxgcm3fh1aroup0gsdrna"_ba;
        QTest::newRow("base32-cid") << "bafzaajaiaejca4syrpdu6gdx4wsdnokxkprgzxf4wrstuc34gxw5k5jrag2so5gk"_ba
                                    << "k51qzi5uqu5dj16qyiq0tajolkojyl9qdkr254920wxv7ghtuwcz593tp69z9m"_ba;
        QTest::newRow("base36-itself") << "k51qzi5uqu5dj16qyiq0tajolkojyl9qdkr254920wxv7ghtuwcz593tp69z9m"_ba
                                       << "k51qzi5uqu5dj16qyiq0tajolkojyl9qdkr254920wxv7ghtuwcz593tp69z9m"_ba;
        QTest::newRow("rsa-base58") << "QmY3hE8xgFCjGcz6PHgnvJz5HZi1BaKRfPkn1ghZUcYMjD"_ba
                                    << "k2k4r8n0flx3ra0y5dr8fmyvwbzy3eiztmtq6th694k5a3rznayp3e4o"_ba;
        QTest::newRow("content-cid-is-no-peer") << "bafkreifjjcie6lypi6ny7amxnfftagclbuxndqonfipmb64f2km2devei4"_ba << ""_ba;
    }

    void peerIds()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, base36);
        const auto peer = PeerId::parse(text);
        QCOMPARE(bool(peer), !base36.isEmpty());
        if (peer)
            QCOMPARE(PeerId::toBase36(*peer), base36);
    }

    // Identity keys of each type verify their own signatures only, and name the peer ids each
    // type has (hashed for the long RSA and ECDSA keys, inlined for the others).
    void identityKeys_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("idPrefix");
        QTest::newRow("rsa") << u"RSA-2048"_s << "Qm"_ba;
        QTest::newRow("ed25519") << u"Ed25519"_s << "12D3KooW"_ba;
        QTest::newRow("secp256k1") << u"secp256k1"_s << "16Uiu2"_ba;
        QTest::newRow("ecdsa") << u"ECDSA-P256"_s << "Qm"_ba;
    }
    void identityKeys()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, idPrefix);
        const TestIdentity identity = identityOfType(type);
        const auto key = PublicKey::fromProtobuf(identity.publicMessage);
        QVERIFY2(key, qPrintable(key ? QString() : key.error().message));
        QCOMPARE(key->protobuf(), identity.publicMessage);
        QVERIFY(base58Encode(key->peerIdBytes()).startsWith(idPrefix));
        QCOMPARE(PeerId::parse(base58Encode(key->peerIdBytes())), key->peerIdBytes());

        const QByteArray signedText = "noise-libp2p-static-key:" + QByteArray(32, '\x5a');
        QByteArray signature = identity.sign(signedText);
        QVERIFY(key->verify(signedText, signature));
        QVERIFY(!key->verify(QByteArray(signedText + 'x'), signature));
        signature[signature.size() / 2] = char(signature[signature.size() / 2] ^ 1);
        QVERIFY(!key->verify(signedText, signature));
        QVERIFY(!key->verify(signedText, {}));
        // Another key of the same type does not pass for this one.
        QVERIFY(!key->verify(signedText, identityOfType(type == u"secp256k1"_s ? u"secp256k1-other"_s : type).sign(signedText)));
    }

    // What identify says about a peer counts only when the key it names is the one the secure
    // channel proved.
    void identifyKeyMustBeThePeers()
    {
        const Ed25519Key peer = Ed25519Key::generate();
        P2p::IdentifyMessage message;
        QVERIFY(message.keyBelongsTo(peer.peerIdBytes())); // no key named
        message.publicKey = peer.publicProtobuf();
        QVERIFY(message.keyBelongsTo(peer.peerIdBytes()));
        QVERIFY(!message.keyBelongsTo(Ed25519Key::generate().peerIdBytes()));
        message.publicKey = keyMessage(1, QByteArray(5, '\1'));
        QVERIFY(!message.keyBelongsTo(peer.peerIdBytes()));
    }

    void identityKeysRefused_data()
    {
        QTest::addColumn<QByteArray>("message");
        const QByteArray rsa = PublicKey::fromProtobuf(identityOfType(u"RSA-2048"_s).publicMessage)->data();
        QTest::newRow("rsa-1024") << identityOfType(u"RSA-1024"_s).publicMessage;
        QTest::newRow("rsa-trailing-byte") << keyMessage(0, QByteArray(rsa + '\0'));
        QTest::newRow("rsa-data-as-ecdsa") << keyMessage(3, rsa);
        QTest::newRow("ed25519-short") << keyMessage(1, QByteArray(31, '\1'));
        QTest::newRow("secp256k1-empty") << keyMessage(2, {});
        QTest::newRow("secp256k1-not-a-point") << keyMessage(2, "\x02" + QByteArray(32, '\xff'));
        QTest::newRow("unknown-type") << keyMessage(9, QByteArray(32, '\1'));
        QTest::newRow("no-type") << QByteArray("\x12\x01\x00");
        QTest::newRow("oversized") << keyMessage(0, QByteArray(PublicKey::MaxMessageSize, '\x30'));
    }
    void identityKeysRefused()
    {
        QFETCH(QByteArray, message);
        QVERIFY(!PublicKey::fromProtobuf(message));
    }

    // Our own keys of each type this node signs with: they sign what their public key
    // verifies, name themselves as peers of their type do, survive the key file and PEM forms,
    // write PEM as OpenSSL does, and sign name records that carry the key where the name cannot.
    void ownIdentityKeys_data()
    {
        QTest::addColumn<bool>("rsa");
        QTest::addColumn<QByteArray>("idPrefix");
        QTest::addColumn<QByteArray>("namePrefix");
        QTest::addColumn<int>("nameLength");
        QTest::newRow("ed25519") << false << "12D3KooW"_ba << "k51qzi5uqu5d"_ba << 62;
        QTest::newRow("rsa-2048") << true << "Qm"_ba << "k2k4r8"_ba << 56;
    }
    void ownIdentityKeys()
    {
        QFETCH(bool, rsa);
        QFETCH(QByteArray, idPrefix);
        QFETCH(QByteArray, namePrefix);
        QFETCH(int, nameLength);
        const auto generated = rsa ? IdentityKey::generateRsa({}) : Vorlet::Result<IdentityKey>(Ed25519Key::generate());
        QVERIFY(generated);
        const IdentityKey key = *generated;
        QCOMPARE(key.type(), rsa ? PublicKey::Type::Rsa : PublicKey::Type::Ed25519);
        QVERIFY(key.peerIdBase58().startsWith(idPrefix));
        QVERIFY(key.peerIdBase36().startsWith(namePrefix));
        QCOMPARE(key.peerIdBase36().size(), nameLength);

        const auto publicKey = PublicKey::fromProtobuf(key.publicProtobuf());
        QVERIFY(publicKey);
        QCOMPARE(publicKey->peerIdBytes(), key.peerIdBytes());
        const QByteArray text = "noise-libp2p-static-key:" + QByteArray(32, '\x17');
        QVERIFY(publicKey->verify(text, key.sign(text)));
        QVERIFY(!publicKey->verify(QByteArray(text + '.'), key.sign(text)));

        const auto fromFile = IdentityKey::fromPrivateProtobuf(key.privateProtobuf());
        QVERIFY2(fromFile, qPrintable(fromFile ? QString() : fromFile.error().message));
        QCOMPARE(fromFile->peerIdBytes(), key.peerIdBytes());
        const auto fromPem = IdentityKey::fromPem(key.pem());
        QVERIFY2(fromPem, qPrintable(fromPem ? QString() : fromPem.error().message));
        QCOMPARE(fromPem->privateProtobuf(), key.privateProtobuf());
        const QByteArray pem = key.pem();
        std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(pem.constData(), int(pem.size())), &BIO_free);
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> parsed(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr),
                                                                   &EVP_PKEY_free);
        QVERIFY(parsed);
        std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), &BIO_free);
        QVERIFY(PEM_write_bio_PrivateKey(out.get(), parsed.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1);
        char *written = nullptr;
        const long length = BIO_get_mem_data(out.get(), &written);
        QCOMPARE(pem, QByteArray(written, qsizetype(length)));

        const IpnsRecord record = IpnsRecord::create(key, "/ipfs/bafkqaaa", RecordTime::now().plus(std::chrono::hours(1)), 3, 0);
        QCOMPARE(record.publicKey, rsa ? key.publicProtobuf() : QByteArray());
        const auto decoded = IpnsRecord::decode(record.encode());
        QVERIFY(decoded);
        QVERIFY(decoded->verify(key.peerIdBytes(), RecordTime::now()));
        IpnsRecord keyless = *decoded;
        keyless.publicKey.clear();
        QCOMPARE(bool(keyless.verify(key.peerIdBytes(), RecordTime::now())), !rsa);
    }

    // Private keys that are not whole, consistent RSA or Ed25519 keys of a usable size are
    // refused, and so are sizes out of range for new keys.
    void ownIdentityKeysRefused_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("error");
        const auto pkcs1 = [](int bits) {
            std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(unsigned(bits)), &EVP_PKEY_free);
            unsigned char *der = nullptr;
            const int length = i2d_PrivateKey(key.get(), &der);
            const QByteArray out(reinterpret_cast<const char *>(der), length);
            OPENSSL_free(der);
            return out;
        };
        const QByteArray rsa = pkcs1(2048);
        QByteArray inconsistent = rsa;
        inconsistent[20] = char(inconsistent[20] ^ 1); // inside the modulus: no longer p times q
        QTest::newRow("rsa-1024") << keyMessage(0, pkcs1(1024)) << "rsa keys must be >= 2048 bits"_ba;
        QTest::newRow("rsa-inconsistent") << keyMessage(0, inconsistent) << "not consistent"_ba;
        QTest::newRow("rsa-trailing-byte") << keyMessage(0, QByteArray(rsa + '\0')) << "failed to parse"_ba;
        QTest::newRow("rsa-public-key-only")
            << keyMessage(0, PublicKey::fromProtobuf(identityOfType(u"RSA-2048"_s).publicMessage)->data())
            << "failed to parse"_ba;
        QTest::newRow("secp256k1") << keyMessage(2, QByteArray(32, '\1')) << "key type not supported"_ba;
        QTest::newRow("pem-given-as-key-file") << "-----BEGIN PRIVATE KEY-----\n"_ba << "format=pem-pkcs8-cleartext"_ba;
    }
    void ownIdentityKeysRefused()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, error);
        const auto key = IdentityKey::fromPrivateProtobuf(message);
        QVERIFY(!key);
        QVERIFY2(key.error().message.toUtf8().contains(error), qPrintable(key.error().message));
    }
    void rsaKeySizes_data()
    {
        QTest::addColumn<QString>("bits");
        QTest::addColumn<QByteArray>("error");
        QTest::newRow("too-small") << u"1024"_s << "rsa keys must be >= 2048 bits to be useful"_ba;
        QTest::newRow("too-large") << u"8193"_s << "rsa keys must be <= 8192 bits"_ba;
        QTest::newRow("not-a-number") << u"2k"_s << "must be a number of bits"_ba;
        QTest::newRow("3072") << u"3072"_s << QByteArray();
        QTest::newRow("default") << QString() << QByteArray();
    }
    void rsaKeySizes()
    {
        QFETCH(QString, bits);
        QFETCH(QByteArray, error);
        const auto key = IdentityKey::generateRsa(bits);
        QCOMPARE(bool(key), error.isEmpty());
        if (!key) {
            QVERIFY2(key.error().message.toUtf8().contains(error), qPrintable(key.error().message));
            return;
        }
        const QByteArray pkix = PublicKey::fromProtobuf(key->publicProtobuf())->data();
        const auto *cursor = reinterpret_cast<const unsigned char *>(pkix.constData());
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> parsed(d2i_PUBKEY(nullptr, &cursor, long(pkix.size())),
                                                                   &EVP_PKEY_free);
        QCOMPARE(EVP_PKEY_get_bits(parsed.get()), bits.isEmpty() ? 2048 : bits.toInt());
    }

    void ed25519Encodings()
    {
        const Ed25519Key key = specKey();
        QCOMPARE(key.publicProtobuf().toHex(), "080112201ed1e8fae2c4a144b8be8fd4b47bf3d3b34b871c3cacf6010f0e42d474fce27e"_ba);
        QCOMPARE(key.peerIdBase58(), "12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq"_ba);
        QCOMPARE(key.peerIdBase36(), "k51qzi5uqu5dgy8qsq67hbz73jqkw87l3fgf4a91qb0d9b5173tir7n4vxk1oe"_ba);
        QCOMPARE(key.publicProtobuf().toBase64(), "CAESIB7R6PrixKFEuL6P1LR789OzS4ccPKz2AQ8OQtR0/OJ+"_ba);
        QCOMPARE(key.privateProtobuf().toBase64(),
                 "CAESQH4IMGF8Sn3oOSXfsmlFVrEpNsR3oOH+suFI7J2mD+59HtHo+uLEoUS4vo/UtHvz07NLhxw8rPYBDw5C1HT84n4="_ba);
        QCOMPARE(key.pem(), "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIH4IMGF8Sn3oOSXfsmlFVrEpNsR3oOH+suFI7J2mD+59\n"
                            "-----END PRIVATE KEY-----\n"_ba);
        // The legacy 96-byte form carries the public key twice; a mismatch is refused.
        const QByteArray data = specPrivateKey.mid(4);
        const QByteArray legacy = "\x08\x01\x12\x60"_ba + data + data.mid(32);
        QVERIFY(Ed25519Key::fromPrivateProtobuf(legacy));
        QByteArray broken = legacy;
        broken[broken.size() - 1] = char(broken.back() ^ 1);
        QVERIFY(!Ed25519Key::fromPrivateProtobuf(broken));
    }

    void ipnsRecordVector()
    {
        const auto validity = IpnsRecord::parseTime("2100-01-01T00:00:00.123456789Z");
        QVERIFY(validity);
        const IpnsRecord record = IpnsRecord::create(
            specKey(), "/ipfs/bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354", *validity, 0, 0);
        QCOMPARE(record.validity, "2100-01-01T00:00:00.123456789Z"_ba);
        QCOMPARE(record.data.toHex(),
                 "a56354544c006556616c756558412f697066732f62616679626569637a73736364736273376666717a3535617371646633736d76366b6c637733676f66737a76776c796172636934376267663335346853657175656e6365006856616c6964697479581e323130302d30312d30315430303a30303a30302e3132333435363738395a6c56616c69646974795479706500"_ba);
        QCOMPARE(record.signatureV1.toHex(),
                 "eae69e065a1f5dbc75fd41d9b8bdef2d3c021356fd4e8d82d39c8a84d0575132894c79d71977a8e0a740c86acbc4276a8adc5cd878e9585dcb68185a0c90510b"_ba);
        QCOMPARE(record.signatureV2.toHex(),
                 "0e828bebaebdd54f8c937e5ce1ab7b47436b25ccf47923621b0ef43847e67eb1d06dd4edaa61ed6f7148625c44ab0e6edce19ce912c68292522a52ee7949010c"_ba);
        const QByteArray encoded = record.encode();
        QVERIFY(encoded.startsWith("\x0a\x41/ipfs/"));
        QVERIFY(encoded.contains("\x18\x00\x22\x1e"_ba));
        const auto decoded = IpnsRecord::decode(encoded);
        QVERIFY(decoded);
        const QByteArray peer = specKey().peerIdBytes();
        const auto now = RecordTime::now();
        QVERIFY(decoded->verify(peer, now));
        IpnsRecord tampered = *decoded;
        tampered.value.replace("bafy", "bafk");
        QVERIFY(!tampered.verify(peer, now));
        QVERIFY(!decoded->verify(Ed25519Key::generate().peerIdBytes(), now));
        QVERIFY(!decoded->verify(peer, validity->plus(std::chrono::seconds(1))));
    }

    // Records as other peers write them: with the data and its signature alone, or with the
    // older fields beside it, which must then say the same.
    void nameRecordForms_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("value"); // as read, when valid

        const Ed25519Key key = specKey();
        const QByteArray value = "/ipfs/bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354";
        const QByteArray other = "/ipfs/bafkreifjjcie6lypi6ny7amxnfftagclbuxndqonfipmb64f2km2devei4";
        const RecordTime expiry = RecordTime::now().plus(std::chrono::hours(1));
        const IpnsRecord both = IpnsRecord::create(key, value, expiry, 7, 0);
        const auto signedData = [&key](IpnsRecord r, const QByteArray &data) {
            r.data = data;
            r.signatureV2 = key.sign(QByteArray("ipns-signature:" + data));
            return r;
        };
        IpnsRecord v2Only = both;
        v2Only.signatureV1.clear();

        QTest::newRow("v1-and-v2") << both.encode() << true << value;
        QTest::newRow("v2-only") << v2Only.encode() << true << value;
        // A key this node does not know is passed over.
        QByteArray extended = both.data;
        extended[0] = char(0xa6);
        extended += "\x65" "Extra" "\x18\x2a"_ba;
        IpnsRecord extra = signedData(v2Only, extended);
        QTest::newRow("v2-only-unknown-key") << extra.encode() << true << value;
        // The older fields, validly signed themselves, name another value than the data.
        IpnsRecord disagreeing = IpnsRecord::create(key, other, expiry, 7, 0);
        disagreeing = signedData(disagreeing, both.data);
        QTest::newRow("v1-disagrees-with-data") << disagreeing.encode() << false << QByteArray();
        IpnsRecord badV2 = v2Only;
        badV2.signatureV2[0] = char(badV2.signatureV2[0] ^ 1);
        QTest::newRow("v2-signature-broken") << badV2.encode() << false << QByteArray();
        IpnsRecord badV1 = both;
        badV1.signatureV1[0] = char(badV1.signatureV1[0] ^ 1);
        QTest::newRow("v1-signature-broken") << badV1.encode() << false << QByteArray();
        QByteArray noSequence = IpnsRecord::cborData(value, both.validity, 7, 0);
        noSequence.replace("\x68Sequence\x07"_ba, "\x68Sequencf\x07"_ba);
        QTest::newRow("data-lacks-sequence") << signedData(v2Only, noSequence).encode() << false << QByteArray();
        QByteArray wrongKind = IpnsRecord::cborData(value, both.validity, 7, 0);
        wrongKind.replace("\x63TTL\x00"_ba, "\x63TTL\x40"_ba); // an empty byte string
        QTest::newRow("data-ttl-not-a-number") << signedData(v2Only, wrongKind).encode() << false << QByteArray();
        IpnsRecord v1Only = both;
        v1Only.signatureV2.clear();
        v1Only.data.clear();
        QTest::newRow("v1-only") << v1Only.encode() << false << QByteArray();
    }

    void nameRecordForms()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, valid);
        QFETCH(QByteArray, value);
        const auto decoded = IpnsRecord::decode(record);
        const bool verified = decoded && decoded->verify(specKey().peerIdBytes(), RecordTime::now());
        QCOMPARE(verified, valid);
        if (valid) {
            QCOMPARE(decoded->value, value);
            QCOMPARE(decoded->sequence, 7u);
            // Read back as it came: a record that had no older form is not given one.
            QCOMPARE(decoded->encode(), record);
        }
    }

    void responseFormats_data()
    {
        using Kind = ResponseFormat::Kind;
        QTest::addColumn<QByteArray>("format");
        QTest::addColumn<QByteArray>("accept");
        QTest::addColumn<ResponseFormat::Kind>("kind");
        QTest::newRow("nothing-asked") << QByteArray() << QByteArray() << Kind::Usual;
        QTest::newRow("browser") << QByteArray() << "text/html,application/xhtml+xml,*/*;q=0.8"_ba << Kind::Usual;
        QTest::newRow("q-values-prefer-car") << QByteArray() << "text/html;q=0.5, application/vnd.ipld.car;q=0.9"_ba
                                             << Kind::Car;
        QTest::newRow("q-values-prefer-html") << QByteArray() << "application/vnd.ipld.car;q=0.4, text/html"_ba
                                              << Kind::Usual;
        QTest::newRow("named-type-over-wildcard") << QByteArray() << "*/*, application/vnd.ipld.raw"_ba << Kind::Raw;
        QTest::newRow("first-of-equals") << QByteArray() << "application/vnd.ipld.raw, application/vnd.ipld.car"_ba
                                         << Kind::Raw;
        QTest::newRow("car-parameters") << QByteArray() << "application/vnd.ipld.car; version=1; order=dfs; dups=n"_ba
                                        << Kind::Car;
        QTest::newRow("q-zero-refuses") << QByteArray() << "application/vnd.ipld.car;q=0"_ba << Kind::Usual;
        QTest::newRow("unsupported-passed-over") << QByteArray() << "application/vnd.ipld.dag-json, application/vnd.ipld.car;q=0.2"_ba
                                                 << Kind::Car;
        QTest::newRow("only-unsupported") << QByteArray() << "application/vnd.ipld.dag-json"_ba << Kind::Unsupported;
        QTest::newRow("car-version-2") << QByteArray() << "application/vnd.ipld.car;version=2"_ba << Kind::Unsupported;
        QTest::newRow("format-parameter-wins") << "raw"_ba << "application/vnd.ipld.car"_ba << Kind::Raw;
    }

    void responseFormats()
    {
        QFETCH(QByteArray, format);
        QFETCH(QByteArray, accept);
        QFETCH(ResponseFormat::Kind, kind);
        const ResponseFormat chosen = ResponseFormat::choose(format, accept.isEmpty() ? QList<QByteArray>() : QList{accept});
        QCOMPARE(chosen.kind, kind);
        QCOMPARE(chosen.error.isEmpty(), kind != ResponseFormat::Kind::Unsupported);
    }

    void times_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("nanoseconds") << "2022-09-21T14:03:05.1234567Z"_ba << true;
        QTest::newRow("whole-second") << "2022-09-21T14:03:05Z"_ba << true;
        QTest::newRow("no-zone") << "2022-09-21T14:03:05"_ba << false;
        QTest::newRow("too-many-digits") << "2022-09-21T14:03:05.1234567891Z"_ba << false;
        QTest::newRow("letters") << "2022-0x-21T14:03:05Z"_ba << false;
    }

    void times()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        const auto time = IpnsRecord::parseTime(text);
        QCOMPARE(bool(time), valid);
        if (time)
            QCOMPARE(IpnsRecord::formatTime(*time), text);
    }

    void durations_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qlonglong>("nanoseconds");
        QTest::newRow("hours") << "24h"_ba << true << 86400'000000000LL;
        QTest::newRow("publish-lifetime") << "7200h"_ba << true << 25920000'000000000LL;
        QTest::newRow("fraction") << "1.5h"_ba << true << 5400'000000000LL;
        QTest::newRow("leading-dot") << ".5s"_ba << true << 500000000LL;
        QTest::newRow("combined") << "1h30m10s"_ba << true << 5410'000000000LL;
        QTest::newRow("small-units") << "1ms2us3ns"_ba << true << 1002003LL;
        QTest::newRow("negative") << "-1h"_ba << true << -3600'000000000LL;
        QTest::newRow("zero") << "0"_ba << true << 0LL;
        QTest::newRow("largest") << "2562047h47m16.854775807s"_ba << true << std::numeric_limits<qlonglong>::max();
        QTest::newRow("smallest") << "-2562047h47m16.854775808s"_ba << true << std::numeric_limits<qlonglong>::min();
        QTest::newRow("one-past-largest") << "2562047h47m16.854775808s"_ba << false << 0LL;
        QTest::newRow("overflow-in-sum") << "2562047h2562047h"_ba << false << 0LL;
        QTest::newRow("overflow-in-number") << "99999999999999999999ns"_ba << false << 0LL;
        QTest::newRow("overflow-in-unit") << "99999999999h"_ba << false << 0LL;
        QTest::newRow("days-unsupported") << "7d"_ba << false << 0LL;
        QTest::newRow("no-unit") << "10"_ba << false << 0LL;
        QTest::newRow("lone-dot") << ".s"_ba << false << 0LL;
        QTest::newRow("sign-only") << "-"_ba << false << 0LL;
        QTest::newRow("empty") << ""_ba << false << 0LL;
    }

    void durations()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        QFETCH(qlonglong, nanoseconds);
        const auto duration = parseDuration(text);
        QCOMPARE(bool(duration), valid);
        if (duration)
            QCOMPARE(qlonglong(duration->count()), nanoseconds);
    }

    void dagPbRoundTrip()
    {
        const QByteArray planets = QByteArray::fromHex(
            "12320a24015512202c5d6a61e10724cce13dc5f5d5ee2929c8c90d1382f9e12daa23391d2572664f12086d6172732e747874180c"
            "12330a2401551220e593ce0cc55a42c89791585cd243f55cc56c64d2c6d7a84015c7821c476e4310120976656e75732e747874180d"
            "0a020801");
        const auto node = DagPbNode::decode(planets);
        QVERIFY(node);
        QCOMPARE(node->links.size(), 2);
        QCOMPARE(node->links[1].name, "venus.txt"_ba);
        QCOMPARE(node->links[1].tsize, 13u);
        QCOMPARE(node->encode(), planets);
        QCOMPARE(Cid::forBlock(1, Codec::DagPb, planets).toText(),
                 "bafybeih7e5dmkyk25up5vxug4q3hrg2fxbzf23dfrac2fns5h7z4aa7ioi"_ba);
        // Data before links, a link without a hash, and a truncated block are not dag-pb.
        QVERIFY(!DagPbNode::decode(QByteArray::fromHex("0a020801") + planets.left(52)));
        QVERIFY(!DagPbNode::decode(QByteArray::fromHex("12021200")));
        QVERIFY(!DagPbNode::decode(planets.chopped(1)));
    }

    // The paths the application calls: over the API, or only on the command line.
    void commandTable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("overApi");
        for (const char *path : {"id", "version", "swarm/peers", "stats/bw", "repo/stat", "name/resolve",
                                 "name/publish", "pin/add", "pin/rm", "shutdown", "key/list", "key/gen", "key/rm",
                                 "cat", "block/get", "block/stat", "repo/gc"})
            QTest::newRow(path) << QString::fromLatin1(path) << true;
        for (const char *path : {"init", "config", "daemon", "add", "key/import", "key/export", "repo/verify"})
            QTest::newRow(path) << QString::fromLatin1(path) << false;
    }

    void commandTable()
    {
        QFETCH(QString, path);
        QFETCH(bool, overApi);
        const Command *command = findCommand(path);
        QVERIFY(command);
        QCOMPARE(!command->commandLineOnly, overApi);
        QVERIFY(command->run || command->open);
    }

    // Whatever one form of a multiaddress takes, the other gives back: text read into bytes is
    // written as text that reads into the same bytes, and bytes written as text read back the same.
    void multiaddressForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        const QString id = u"12D3KooWRBy97UB99e3J6hiPesre1MZeuNQvfan4gBziswrRJsNK"_s;
        const QString longest = QString(1024, u'a');
        QTest::newRow("tcp") << u"/ip4/127.0.0.1/tcp/4001"_s << true;
        QTest::newRow("ip6-quic") << u"/ip6/::1/udp/4001/quic-v1"_s << true;
        QTest::newRow("peer") << u"/ip4/1.2.3.4/tcp/1/p2p/"_s + id << true;
        QTest::newRow("ipfs-alias") << u"/ipfs/"_s + id << true;
        QTest::newRow("circuit") << u"/ip4/1.2.3.4/tcp/1/p2p/"_s + id + u"/p2p-circuit/p2p/"_s + id << true;
        QTest::newRow("lone-circuit") << u"/p2p-circuit"_s << true;
        QTest::newRow("lone-quic") << u"/quic"_s << true;
        QTest::newRow("dns") << u"/dns4/example.org/tcp/443/wss"_s << true;
        QTest::newRow("utf8-dns") << u"/dns/bücher.example"_s << true;
        QTest::newRow("dns-1024") << u"/dns/"_s + longest << true;
        QTest::newRow("dns-1025") << u"/dns/a"_s + longest << false;
        QTest::newRow("cidr-128") << u"/ip6/::/ipcidr/128"_s << true;
        QTest::newRow("cidr-129") << u"/ip6/::/ipcidr/129"_s << false;
        QTest::newRow("cidr-187") << u"/ipcidr/187"_s << false;
        QTest::newRow("ip6-scope") << u"/ip6/fe80::1%eth0/tcp/1"_s << false;
        QTest::newRow("port-65536") << u"/ip4/1.2.3.4/tcp/65536"_s << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("slash") << u"/"_s << false;
        QTest::newRow("trailing-slash") << u"/quic/"_s << false;
        QTest::newRow("missing-value") << u"/ip4"_s << false;
        QTest::newRow("unknown") << u"/banana/1"_s << false;
    }

    void multiaddressForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto binary = P2p::Multiaddress::fromText(text);
        QCOMPARE(binary.has_value(), valid);
        if (!valid)
            return;
        const auto written = P2p::Multiaddress::toText(*binary);
        QVERIFY(written);
        QCOMPARE(P2p::Multiaddress::fromText(*written), binary);
    }

    // A TCP address of the configuration reads as its multiaddress does, to the same endpoint,
    // and is written as text that reads back to the same bytes.
    void tcpAddressForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ip4") << u"/ip4/127.0.0.1/tcp/5001"_s << true;
        QTest::newRow("ip6") << u"/ip6/::1/tcp/8080"_s << true;
        QTest::newRow("any-port") << u"/ip4/0.0.0.0/tcp/0"_s << true;
        QTest::newRow("long-ip6") << u"/ip6/0:0:0:0:0:0:0:1/tcp/1"_s << true;
        QTest::newRow("ip6-scope") << u"/ip6/fe80::1%eth0/tcp/1"_s << false;
        QTest::newRow("port-65536") << u"/ip4/1.2.3.4/tcp/65536"_s << false;
        QTest::newRow("port-minus-zero") << u"/ip4/1.2.3.4/tcp/-0"_s << false;
        QTest::newRow("with-peer") << u"/ip4/1.2.3.4/tcp/80/p2p/12D3KooWRBy97UB99e3J6hiPesre1MZeuNQvfan4gBziswrRJsNK"_s
                                   << false;
        QTest::newRow("udp") << u"/ip4/1.2.3.4/udp/80"_s << false;
        QTest::newRow("ip6-as-ip4") << u"/ip4/::1/tcp/1"_s << false;
    }

    void tcpAddressForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const auto tcp = P2p::Multiaddress::TcpEndpoint::fromText(text);
        const auto binary = P2p::Multiaddress::fromText(text);
        const auto endpoint = binary ? P2p::Multiaddress::tcpEndpoint(*binary) : std::nullopt;
        QCOMPARE(tcp.has_value(), valid);
        QCOMPARE(endpoint && !P2p::Multiaddress::peerId(*binary), valid);
        if (!valid)
            return;
        QCOMPARE(P2p::Multiaddress::fromText(tcp->toString()), binary);
        QCOMPARE(P2p::Multiaddress::fromEndpoint({QHostAddress(tcp->host), quint16(tcp->port)}), *binary);
    }

    // The bytes of the table above, changed at random: each that reads as text reads back the same,
    // and the text of a refused component (an "ipcidr" over 128, a value over 1,024 bytes, bytes
    // that are not UTF-8) is never written.
    void multiaddressBytesRoundTrip()
    {
        QList<QByteArray> seeds;
        for (const QString &text : {u"/ip4/127.0.0.1/tcp/4001/p2p/12D3KooWRBy97UB99e3J6hiPesre1MZeuNQvfan4gBziswrRJsNK"_s,
                                    u"/ip6/::1/ipcidr/64"_s, u"/dns/example.org/udp/1/quic-v1"_s, u"/p2p-circuit"_s})
            seeds.append(P2p::Multiaddress::fromText(text).value());
        QByteArray longValue = QByteArray::fromHex("35"); // dns, then a length of 1,025
        appendVarint(longValue, 1025);
        longValue += QByteArray(1025, 'a');
        const QList<QByteArray> refused = {QByteArray::fromHex("2bbb"), longValue, QByteArray::fromHex("3502ff61")};
        for (const QByteArray &bytes : refused)
            QVERIFY2(!P2p::Multiaddress::toText(bytes), bytes.left(8).toHex().constData());
        QRandomGenerator random(68);
        int written = 0;
        for (int round = 0; round < 20000; ++round) {
            QByteArray bytes = seeds[random.bounded(int(seeds.size()))];
            for (int changes = 1 + random.bounded(3); changes > 0 && !bytes.isEmpty(); --changes) {
                const int at = random.bounded(int(bytes.size()));
                if (random.bounded(4) == 0)
                    bytes.truncate(at);
                else
                    bytes[at] = char(random.bounded(256));
            }
            const auto text = P2p::Multiaddress::toText(bytes);
            if (!text)
                continue;
            ++written;
            QVERIFY2(P2p::Multiaddress::fromText(*text) == bytes,
                     qPrintable(QString::fromLatin1(bytes.toHex()) + u" as "_s + *text));
        }
        QVERIFY(written > 1000);
    }

    void shardHash()
    {
        QCOMPARE(HamtShard::murmur3Hash64("hello"), 0xcbd8a7b341bd9b02ULL);
    }
};

QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
