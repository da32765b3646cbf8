/*
 * Checks the codecs that name lookup is built on: Keccak and name hashes, base58 and base36,
 * variable-length integers, 256-bit numbers, addresses and content hashes. The tests compare
 * against fixed expected values and need no network or stub. In the table tests a function ending
 * in _data supplies the rows, and the function with the same name runs once for each row. A
 * refused input appears in the tables as an empty text or as -1, because the columns hold plain
 * values and not optionals.
 */
#include <Namewell/address.h>
#include <Namewell/basen.h>
#include <Namewell/ensresolver.h>
#include <Namewell/namehash.h>
#include <Namewell/uint256.h>
#include <Namewell/varuint.h>

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Namewell;

class TestCodecs final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // Expected digests may be shortened: function selectors are the first 4 bytes of the hash, 8
    // hex digits, while event topics use all 32 bytes.
    void keccak_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        // These two full digests tell Keccak-256 from the standardised SHA3-256, which pads its
        // input differently and gives other results.
        QTest::newRow("empty") << QString() << u"c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"_s;
        QTest::newRow("abc") << u"abc"_s << u"4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"_s;
        // The selector and topic tables are the first bytes of these hashes.
        QTest::newRow("resolver") << u"resolver(bytes32)"_s << u"0178b8bf"_s;
        QTest::newRow("text") << u"text(bytes32,string)"_s << u"59d1d43c"_s;
        QTest::newRow("contenthash") << u"contenthash(bytes32)"_s << u"bc1c58d1"_s;
        QTest::newRow("balanceOf") << u"balanceOf(address,uint256)"_s << u"00fdd58e"_s;
        QTest::newRow("uri") << u"uri(uint256)"_s << u"0e89341c"_s;
        QTest::newRow("tokenURI") << u"tokenURI(uint256)"_s << u"c87b56dd"_s;
        QTest::newRow("AddrChanged") << u"AddrChanged(bytes32,address)"_s
                                     << u"52d7d861f09ab3d26239d492e8968629f95e9e318cf0b73bfddc441522a15fd2"_s;
        QTest::newRow("ContenthashChanged") << u"ContenthashChanged(bytes32,bytes)"_s
                                            << u"e379c1624ed7e714cc0937528a32359d69d5281337765313dba4e081b72d7578"_s;
    }

    void keccak()
    {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        // Comparing only the start lets one check serve both the selectors and the full digests.
        QVERIFY(keccak256Hex(text).startsWith(digest));
    }

    // Empty labels are dropped and letters are folded to lower case before hashing, so several
    // spellings share one node. For example ".foo..eth." splits into five parts, of which only foo
    // and eth count.
    void namehashes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("node");
        const QByteArray eth = "93cdeb708b7545dc668eb9280176169d1c33cfd8ed6f04690a0bcc88a93fc4ae"_ba;
        const QByteArray fooEth = "de9b09fd7c5f901e23a3f19fecc54828e9c848539801e86591bd9801b019f84f"_ba;
        QTest::newRow("empty") << QString() << QByteArray(64, '0');
        // Nothing is left after the empty labels are dropped, so the result is the same 32 zero
        // bytes as for the empty name.
        QTest::newRow("dots-only") << u".."_s << QByteArray(64, '0');
        QTest::newRow("eth") << u"eth"_s << eth;
        QTest::newRow("foo.eth") << u"foo.eth"_s << fooEth;
        QTest::newRow("upper-case") << u"FOO.Eth"_s << fooEth;
        QTest::newRow("empty-labels") << u".foo..eth."_s << fooEth;
    }

    void namehashes()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, node);
        QCOMPARE(namehash(name).toHex(), node);
    }

    void baseN()
    {
        // Leading zero bytes would vanish if the input were treated purely as a number, so each
        // becomes one zero digit: "1" in base58 and "0" in base36.
        QCOMPARE(Base58.encode("\0\0"_ba), u"11"_s);
        QCOMPARE(Base36.encode("\0\0"_ba), u"00"_s);
        QCOMPARE(Base58.decode(u"11"_s), std::optional("\0\0"_ba));
        QCOMPARE(Base58.decode(QString()), std::optional(QByteArray()));
        QCOMPARE(Base58.encode({}), QString());
        QCOMPARE(Base58.encode("hello world"_ba), u"StV1DL6CwTryKyV"_s);
        QCOMPARE(Base58.decode(u"StV1DL6CwTryKyV"_s), std::optional("hello world"_ba));
        // 255 is 7 times 36 plus 3, hence the digits 7 and 3.
        QCOMPARE(Base36.encode("\xff"_ba), u"73"_s);
        // The digit 0 is not in the base58 alphabet, so the whole text is refused.
        QVERIFY(!Base58.decode(u"0abc"_s));
        QVERIFY(!Base36.decode(u"k51"_s)); // lower case is not a base36 digit here
        // The two leading zeros give back two zero bytes, and 73 gives 0xff.
        QCOMPARE(Base36.decode(u"0073"_s), std::optional("\0\0\xff"_ba));
    }

    // The payload has 21 bytes and encoding adds a 4-byte checksum. Its first byte is zero, which
    // is why the text begins with 1.
    void base58Check()
    {
        const QByteArray payload = QByteArray::fromHex("00010966776006953D5567439E5E39F86A0D273BEE");
        QCOMPARE(base58EncodeCheck(payload), u"16UwLL9Risc3QfPqBUvKofHmBQ7wMtjvM"_s);
        QCOMPARE(base58DecodeCheck(u"16UwLL9Risc3QfPqBUvKofHmBQ7wMtjvM"_s), std::optional(payload));
        QVERIFY(!base58DecodeCheck(u"16UwLL9Risc3QfPqBUvKofHmBQ7wMtjvN"_s)); // last checksum byte altered
        QVERIFY(!base58DecodeCheck(Base58.encode("abc"_ba)));                // fewer than 4 bytes
    }

    // Each byte carries 7 bits, lowest group first, and a set high bit says that another byte
    // follows. The next column is a position in the whole input and not the number of bytes read.
    void varuintDecode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qsizetype>("offset");
        QTest::addColumn<int>("value"); // -1: nothing
        QTest::addColumn<qsizetype>("next");
        QTest::newRow("zero") << "\x00"_ba << qsizetype(0) << 0 << qsizetype(1);
        // 0x80 contributes 0 and asks for more; 0x01 then contributes 1 times 128.
        QTest::newRow("128") << "\x80\x01"_ba << qsizetype(0) << 128 << qsizetype(2);
        // The second group adds nothing, so this is a longer spelling of zero. Refusing it leaves
        // each number with one encoding.
        QTest::newRow("not-minimal") << "\x80\x00"_ba << qsizetype(0) << -1 << qsizetype(0);
        // Four groups of 7 bits reach 2^28 - 1, or 268435455. The next row needs a fifth group and
        // is refused.
        QTest::newRow("largest") << "\xff\xff\xff\x7f"_ba << qsizetype(0) << 268435455 << qsizetype(4);
        QTest::newRow("five-groups") << "\x80\x80\x80\x80\x01"_ba << qsizetype(0) << -1 << qsizetype(0);
        QTest::newRow("cut-off") << "\x80"_ba << qsizetype(0) << -1 << qsizetype(0);
        QTest::newRow("offset-at-end") << "\x01"_ba << qsizetype(1) << -1 << qsizetype(0);
        // From position 4, 0xac gives 44 and 0x02 gives 2 times 128, together 300, and reading
        // ends at position 6.
        QTest::newRow("at-offset") << "\xe3\x01\x01\x70\xac\x02"_ba << qsizetype(4) << 300 << qsizetype(6);
    }

    void varuintDecode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qsizetype, offset);
        QFETCH(int, value);
        QFETCH(qsizetype, next);
        const auto decoded = VarUInt::decode(bytes, offset);
        QCOMPARE(decoded.has_value(), value >= 0);
        // For a refused input only the missing result is checked; the next column is not looked
        // at.
        if (decoded) {
            QCOMPARE(int(decoded->first), value);
            QCOMPARE(decoded->second, next);
        }
    }

    void varuintEncode()
    {
        QCOMPARE(VarUInt::encode(0), std::optional("\x00"_ba));
        QCOMPARE(VarUInt::encode(127), std::optional("\x7f"_ba));
        QCOMPARE(VarUInt::encode(128), std::optional("\x80\x01"_ba));
        // 16384 is 2^14, so the two lower groups are zero and the third is 1.
        QCOMPARE(VarUInt::encode(16384), std::optional("\x80\x80\x01"_ba));
        QCOMPARE(VarUInt::encode(268435455), std::optional("\xff\xff\xff\x7f"_ba));
        // 2^28 would need a fifth group, so encoding stops at the same limit as decoding.
        QVERIFY(!VarUInt::encode(268435456));
    }

    void decimalAndText()
    {
        QCOMPARE(decimalString(UInt256()), u"0"_s);
        QCOMPARE(decimalString(UInt256(10)), u"10"_s);
        // The largest value, 2^256 - 1, checks that the conversion to decimal works across the
        // full width.
        QCOMPARE(decimalString(UInt256::max()),
                 u"115792089237316195423570985008687907853269984665640564039457584007913129639935"_s);
        QCOMPARE(base64Encoded(u":secret"_s), u"OnNlY3JldA=="_s);
        // The 0x prefix is not part of the data.
        QCOMPARE(dataFromHex(u"0x0aff"_s), "\x0a\xff"_ba);
    }

    // Mixed case is checked as a checksum, while all lower or all upper case carries none and is
    // accepted. Whatever the spelling, an accepted address comes back in checksum case without its
    // prefix.
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hex"); // empty: error
        QTest::addColumn<int>("error");
        const QString registry = u"00000000000C2E074eC69A0dFb2997BA6C7d2e1e"_s;
        // The error codes are stored as int, and -1 marks rows that must parse.
        const int none = -1, notHex = int(AddressError::NotHexString), checksum = int(AddressError::ChecksumError);
        QTest::newRow("registry") << u"0x"_s + registry << registry << none;
        // Only the first letter changes case compared with registry, which is enough to break the
        // checksum.
        QTest::newRow("flipped-case") << u"0x00000000000c2E074eC69A0dFb2997BA6C7d2e1e"_s << QString() << checksum;
        QTest::newRow("lower") << u"0x"_s + registry.toLower() << registry << none;
        QTest::newRow("upper") << u"0x"_s + registry.toUpper() << registry << none;
        QTest::newRow("capital-X") << u"0X"_s + registry.toLower() << registry << none;
        QTest::newRow("no-prefix") << registry << registry << none;
        // A single line feed at the end is tolerated, unlike the trailing space in the last row.
        QTest::newRow("final-newline") << u"0x"_s + registry + u"\n"_s << registry << none;
        QTest::newRow("eip55-1") << u"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"_s
                                 << u"5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_s << none;
        QTest::newRow("eip55-2") << u"0xFB6916095CA1DF60BB79CE92CE3EA74C37C5D359"_s
                                 << u"fB6916095ca1df60bB79Ce92cE3Ea74c37c5d359"_s << none;
        QTest::newRow("eip55-3") << u"0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB"_s
                                 << u"dbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB"_s << none;
        QTest::newRow("eip55-4") << u"0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb"_s
                                 << u"D1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb"_s << none;
        QTest::newRow("39-digits") << u"0x"_s + registry.left(39) << QString() << notHex;
        QTest::newRow("41-digits") << u"0x"_s + registry + u"0"_s << QString() << notHex;
        QTest::newRow("prefix-only") << u"0x"_s << QString() << notHex;
        QTest::newRow("empty") << QString() << QString() << notHex;
        QTest::newRow("leading-space") << u" 0x"_s + registry << QString() << notHex;
        // Just one prefix is removed; the second leaves an x among the digits.
        QTest::newRow("double-prefix") << u"0x0x"_s + registry << QString() << notHex;
        QTest::newRow("trailing-space") << u"0x"_s + registry + u" "_s << QString() << notHex;
    }

    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, hex);
        QFETCH(int, error);
        const auto address = Address::fromString(text);
        // The sign of the code decides which half of the expected result applies: the error, or
        // the address text.
        if (error >= 0) {
            QVERIFY(!address);
            QCOMPARE(int(address.error()), error);
        } else {
            QVERIFY(address);
            QCOMPARE(address->hex(), hex);
        }
    }

    void addressFormsAndZero()
    {
        const Address a = *Address::fromString(u"0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"_s);
        QCOMPARE(a.toString(), u"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed"_s);
        QCOMPARE(a.toString({AddressOptions::noPrefix | AddressOptions::lowercase}),
                 u"5aaeb6053f3e94c9b9a09f33669435e7ef1beaed"_s);
        // The upper case option applies to the prefix too, so it becomes 0X.
        QCOMPARE(a.toString({AddressOptions::uppercase}), u"0X5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED"_s);
        QCOMPARE(*Address::fromString(u"0x"_s + QString(40, u'0')), Address::zero());
    }

    // A content hash must be consumed to its last byte. Most of the refused rows are a valid value
    // with one thing altered, so that each points at a single rule: length, codec, hash code or
    // domain form.
    void contenthashes_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<QString>("url"); // empty: nothing
        const QByteArray ipfs = "e3010170122029f2d17be6139079dc48696d1f582a8530eb9805b561eda517e22a892c7e3f1f"_ba;
        const QByteArray swarm = "e40101fa011b20d1de9994b4d039f6548d191eb26786769f580809256b4685ef316805265ea162"_ba;
        // The length byte 0x24 is 36: the four bytes 08 01 12 20 and the 32 key bytes. Replacing
        // each "aa" by "ab" fills the key with 32 bytes of 0xab.
        const QByteArray key = "e5010172002408011220"_ba + QByteArray(64, 'a').replace("aa", "ab");
        QTest::newRow("ipfs") << ipfs << u"ipfs://QmRAQB6YaCyidP37UdDnjFY5vQuiBrcqdyoW1CuDgwxkD4"_s;
        QTest::newRow("ipfs-extra-byte") << ipfs + "00" << QString();
        // Positions in these replacements count hex digits, so 6 is the start of the fourth byte,
        // the codec.
        QTest::newRow("ipfs-raw-codec") << QByteArray(ipfs).replace(6, 2, "55") << QString();
        // The length decodes to 268435455 while just two bytes follow, so it has to be compared
        // with what is left before anything is read.
        QTest::newRow("ipfs-huge-length") << "e301017012ffffff7f29f2"_ba << QString();
        // The last byte has its high bit set, but the input ends there.
        QTest::newRow("ipfs-inside-varint") << "e3010170"_ba + "ff"_ba << QString();
        QTest::newRow("prefix-only") << "e30101"_ba << QString();
        QTest::newRow("swarm") << swarm << u"bzz://d1de9994b4d039f6548d191eb26786769f580809256b4685ef316805265ea162"_s;
        // The valid value has 39 bytes; 76 hex digits are 38 of them, and the next row has 40.
        QTest::newRow("swarm-38") << swarm.left(76) << QString();
        QTest::newRow("swarm-40") << swarm + "00" << QString();
        // The length byte 0x0f is 15, the number of characters in the domain name, which is stored
        // as plain text and not as a hash.
        QTest::newRow("ipns-dns") << "e5010170000f6170702e756e69737761702e6f7267"_ba << u"ipns://app.uniswap.org"_s;
        QTest::newRow("ipns-dns-sha256-code") << "e5010170120f6170702e756e69737761702e6f7267"_ba << QString();
        QTest::newRow("ipns-dns-not-a-domain") << "e501017000052e2e2f6170"_ba << QString(); // "../ap"
        QTest::newRow("ipns-key") << key << u"ipns://k51qzi5uqu5dkgmf0skdnn7xhvmps0k88wokqogeh540pfd0k6yn3ua4pj8d63"_s;
        // Digit 8 starts the fifth byte, the hash code; changing 00 to 12 claims a hash where the
        // key itself is stored.
        QTest::newRow("ipns-key-wrong-code") << QByteArray(key).replace(8, 2, "12") << QString();
        QTest::newRow("other") << "aa"_ba << QString();
    }

    void contenthashes()
    {
        QFETCH(QByteArray, hex);
        QFETCH(QString, url);
        const std::optional<QString> decoded = ENSResolver::decodeContenthash(QByteArray::fromHex(hex));
        // An empty optional becomes an empty text, which matches the empty url column of the
        // refused rows.
        QCOMPARE(decoded.value_or(QString()), url);
    }
};

QTEST_GUILESS_MAIN(TestCodecs)
#include "tst_codecs.moc"
