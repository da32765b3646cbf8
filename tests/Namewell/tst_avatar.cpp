/*
 * Checks how avatar records are classified and turned into image bytes, with local stubs for the
 * chain, the image host, the IPFS gateway and the marketplace. A test writes a record for a name
 * of its own through name(), looks the name up through resolver() or entry(), and compares the
 * result. The request counts of the HTTP stubs show which service was asked. The stubs live as
 * long as the test object, so replies set in initTestCase() serve all later tests, and counts are
 * compared with a value taken just before the lookup.
 */
#include "chainstub.h"

#include <Namewell/ensavatar.h>
#include <Namewell/ethereumapi.h>
#include <Namewell/httpfetch.h>
#include <Namewell/ipfsgatewayclient.h>
#include <Namewell/namehash.h>
#include <Namewell/namewell.h>
#include <Namewell/opensea.h>

#include <QCoroTask>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Namewell;
using Kind = NameError::Kind;

static const QString stranger = u"0x1111111111111111111111111111111111111111"_s;
static const QString erc721 = u"0x06012c8cf97bead5deae237070f9587f8e7a266d"_s;
static const QString erc1155 = u"0x495f947276749ce646f68ac8c248420045cb7b5e"_s;
static const QString cid = u"QmRAQB6YaCyidP37UdDnjFY5vQuiBrcqdyoW1CuDgwxkD4"_s;

// Gives a token id in the form that is appended to a function selector to make call data.
static QString tokenWord(int id)
{
    return UInt256(id).description();
}

class TestAvatar final : public QObject
{
    Q_OBJECT

private:
    ChainStub m_chain;
    // The image and marketplace handlers need this object and the image host's port, so both stubs
    // start with noAnswer() and get their real handlers in initTestCase().
    HttpStub m_images{&TestAvatar::noAnswer};
    HttpStub m_gateway{&TestAvatar::gateway};
    HttpStub m_market{&TestAvatar::noAnswer};

    static StubResponse noAnswer(const StubRequest &) { return {500, {}}; }

    // The image host. It is not static because the metadata and the redirect must name its own
    // port, which is known only at run time.
    StubResponse image(const StubRequest &request)
    {
        if (request.path == "/a.png")
            return {200, "PNG-A", "image/png"};
        if (request.path == "/cat.png")
            return {200, "CAT", "image/png"};
        // One byte more than maxImageBytes, the smallest body that is over the limit.
        if (request.path == "/big.png")
            return {200, QByteArray(maxImageBytes + 1, 'x'), "image/png"};
        if (request.path == "/721.json")
            return {200, "{\"image\":\"" + m_images.base().toLatin1() + "/cat.png\"}"};
        // The image field is present but is a number, not a string.
        if (request.path == "/no-image.json")
            return {200, "{\"name\":\"cat\",\"image\":5}"};
        if (request.path == "/file-image.json")
            return {200, "{\"image\":\"file:///etc/passwd\"}"};
        if (request.path == "/not-json")
            return {200, "<html>", "text/html"};
        if (request.path == "/to-lan.png")
            return {302, {}, "text/plain", "http://10.0.0.7/a.png"};
        if (request.path == "/to-here.png")
            return {302, {}, "text/plain", m_images.base().toLatin1() + "/a.png"};
        return {404, "not found", "text/plain"};
    }
    static StubResponse gateway(const StubRequest &request)
    {
        const QByteArray root = "/ipfs/" + cid.toLatin1();
        if (request.path == root + "/1155.json")
            return {200, "{\"image\":\"ipfs://" + cid.toLatin1() + "/i.png\"}"};
        if (request.path == root + "/i.png")
            return {200, "IPFS-IMAGE", "image/png"};
        if (request.path == "/ipns/example.org/a.png")
            return {200, "IPNS-IMAGE", "image/png"};
        return {404, "no link named", "text/plain"};
    }
    StubResponse market(const StubRequest &request)
    {
        // The path is compared byte for byte, so the marketplace request must carry the address in
        // the mixed case that hex() returns; an all lower case address would get the 404.
        const QByteArray checksummed = "0x" + Address::fromString(erc721)->hex().toLatin1();
        if (request.path == "/api/v1/" + checksummed + "/7/")
            return {200, "{\"image_url\":\"" + m_images.base().toLatin1() + "/cat.png\"}"};
        return {404, "{}"};
    }

    // The three clients are built with the stubs' addresses, ports included, so lookups made
    // through this object go to this machine.
    Namewell entry() const
    {
        return Namewell(std::make_shared<EthereumAPI>(QUrl(m_chain.url())),
                        std::make_shared<OpenSea>(m_market.base() + u"/api/v1"_s),
                        std::make_shared<IPFSGatewayClient>(m_gateway.base()));
    }
    // A name whose resolver holds `avatar` and the owner's address.
    QString name(const QString &label, const QString &avatar, const QString &address = ChainStub::owner)
    {
        // The label decides the node that the replies below are stored under, so each test or data
        // row passes a different label to keep its record apart from the others.
        const QString n = label + u".eth"_s;
        m_chain.setCall(ChainStub::registry, u"0x0178b8bf"_s + ChainStub::node(n), ChainStub::addressWord(ChainStub::resolverAddress));
        // Call data for text(bytes32,string): the node, the offset 0x40 of the string (64 bytes,
        // the two head words), its length 6, then "avatar" as 12 hex digits and 52 zeros that fill
        // the 64-digit word.
        m_chain.setCall(ChainStub::resolverAddress,
                        u"0x59d1d43c"_s + ChainStub::node(n) + ChainStub::word(u"40"_s) + ChainStub::word(u"6"_s)
                            + u"617661746172"_s + QString(52, u'0'),
                        ChainStub::bytesReply(avatar.toUtf8()));
        // An empty address leaves the name without an address record, which is how a test gets a
        // name whose owner is unknown.
        if (!address.isEmpty())
            m_chain.setCall(ChainStub::resolverAddress, u"0x3b3b57de"_s + ChainStub::node(n), ChainStub::addressWord(address));
        return n;
    }
    std::optional<ENSResolver> resolver(const QString &n) const
    {
        // The temporary entry lives until the end of the full expression, so it is still there
        // while waitFor() runs the lookup. The optional that is returned is dereferenced by the
        // tests without a check, so it must hold a resolver.
        return QCoro::waitFor(entry().resolver(n)).value();
    }

private Q_SLOTS:
    // Qt Test runs this once before the other tests and their data functions. The handlers have to
    // be in place before the first lookup, as until then both stubs answer 500.
    void initTestCase()
    {
        m_images.setHandler(std::bind_front(&TestAvatar::image, this));
        m_market.setHandler(std::bind_front(&TestAvatar::market, this));
        // ERC-721 token 42 belongs to the owner and its metadata sits on the image host;
        // token 43 belongs to someone else; token 7's tokenURI reverts.
        m_chain.setCall(erc721, u"0x6352211e"_s + tokenWord(42), ChainStub::addressWord(ChainStub::owner));
        m_chain.setCall(erc721, u"0xc87b56dd"_s + tokenWord(42),
                        ChainStub::bytesReply(m_images.base().toLatin1() + "/721.json"));
        // Token 43 gets no tokenURI reply, since the lookup should stop at the ownership check.
        m_chain.setCall(erc721, u"0x6352211e"_s + tokenWord(43), ChainStub::addressWord(stranger));
        m_chain.setCall(erc721, u"0x6352211e"_s + tokenWord(7), ChainStub::addressWord(ChainStub::owner));
        m_chain.setCallError(erc721, u"0xc87b56dd"_s + tokenWord(7), ChainStub::revert());
        // Tokens 8, 9 and 10 belong to the owner, so whatever goes wrong with them comes from
        // their metadata and not from the ownership check.
        m_chain.setCall(erc721, u"0x6352211e"_s + tokenWord(8), ChainStub::addressWord(ChainStub::owner));
        m_chain.setCall(erc721, u"0xc87b56dd"_s + tokenWord(8),
                        ChainStub::bytesReply(m_images.base().toLatin1() + "/no-image.json"));
        m_chain.setCall(erc721, u"0x6352211e"_s + tokenWord(9), ChainStub::addressWord(ChainStub::owner));
        m_chain.setCall(erc721, u"0xc87b56dd"_s + tokenWord(9),
                        ChainStub::bytesReply(m_images.base().toLatin1() + "/file-image.json"));
        m_chain.setCall(erc721, u"0x6352211e"_s + tokenWord(10), ChainStub::addressWord(ChainStub::owner));
        m_chain.setCall(erc721, u"0xc87b56dd"_s + tokenWord(10),
                        ChainStub::bytesReply(m_images.base().toLatin1() + "/not-json"));
        // ERC-1155: id 1 held (metadata on IPFS), id 2 not held, id 3 a balance of 2^63.
        const QString balance = u"0x00fdd58e"_s + ChainStub::word(ChainStub::owner.mid(2));
        // The balance call takes two words: the owner's address without its 0x, padded to a full
        // word, and then the token id. The reply is the number of tokens held.
        m_chain.setCall(erc1155, balance + tokenWord(1), QString(u"0x"_s + ChainStub::word(u"1"_s)));
        m_chain.setCall(erc1155, u"0x0e89341c"_s + tokenWord(1),
                        ChainStub::bytesReply("ipfs://" + cid.toLatin1() + "/1155.json"));
        m_chain.setCall(erc1155, balance + tokenWord(2), QString(u"0x"_s + ChainStub::word(u"0"_s)));
        // 0x8000000000000000 is 2^63, one more than a signed 64-bit integer can hold. Read as
        // signed it would turn negative and the token would look as if it were not held.
        m_chain.setCall(erc1155, balance + tokenWord(3), QString(u"0x"_s + ChainStub::word(u"8000000000000000"_s)));
        m_chain.setCall(erc1155, u"0x0e89341c"_s + tokenWord(3),
                        ChainStub::bytesReply("ipfs://" + cid.toLatin1() + "/1155.json"));
    }
    // Qt Test calls this before each test function and data row, so a warning logged during any of
    // them fails it.
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // Two outcomes must stay apart here: -1 means that the name has no avatar at all, while
    // Unknown is an avatar whose record is of no supported kind.
    void recordKinds_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("kind"); // -1: nothing
        QTest::newRow("https") << u"https://img.example/a.png"_s << int(ENSAvatar::Kind::HTTPS);
        QTest::newRow("https-upper-scheme") << u"HTTPS://img.example/a.png"_s << int(ENSAvatar::Kind::HTTPS);
        // Plain http shares the HTTPS kind; there is no separate one for it.
        QTest::newRow("http") << u"http://img.example/a.png"_s << int(ENSAvatar::Kind::HTTPS);
        QTest::newRow("ipns") << u"ipns://example.org/a.png"_s << int(ENSAvatar::Kind::IPFS);
        QTest::newRow("data") << u"data:image/png;base64,UE5H"_s << int(ENSAvatar::Kind::Data);
        QTest::newRow("ftp") << u"ftp://img.example/a.png"_s << int(ENSAvatar::Kind::Unknown);
        QTest::newRow("file") << u"file:///etc/passwd"_s << int(ENSAvatar::Kind::Unknown);
        QTest::newRow("plain-text") << u"my cat"_s << int(ENSAvatar::Kind::Unknown);
        // The reference has the right shape and names an existing contract, but erc20 is not a
        // token kind with an avatar, so the record is kept as plain text.
        QTest::newRow("erc20") << u"eip155:1/erc20:"_s + erc721 + u"/42"_s << int(ENSAvatar::Kind::Unknown);
        QTest::newRow("erc721-owned") << u"eip155:1/erc721:"_s + erc721 + u"/42"_s << int(ENSAvatar::Kind::ERC721);
        // The form is valid, but the stub names a stranger as the owner, so the result is nothing
        // and not Unknown.
        QTest::newRow("erc721-not-owned") << u"eip155:1/erc721:"_s + erc721 + u"/43"_s << -1;
        QTest::newRow("erc1155-held") << u"eip155:1/ERC1155:"_s + erc1155 + u"/1"_s << int(ENSAvatar::Kind::ERC1155);
        QTest::newRow("erc1155-zero") << u"eip155:1/erc1155:"_s + erc1155 + u"/2"_s << -1;
        QTest::newRow("erc1155-2^63") << u"eip155:1/erc1155:"_s + erc1155 + u"/3"_s << int(ENSAvatar::Kind::ERC1155);
    }

    void recordKinds()
    {
        QFETCH(QString, record);
        QFETCH(int, kind);
        const QString n = name(u"kind-"_s + QString::fromLatin1(QTest::currentDataTag()), record);
        const auto avatar = QCoro::waitFor(resolver(n)->getAvatar());
        QVERIFY(avatar);
        QCOMPARE(avatar->has_value(), kind >= 0);
        if (kind >= 0)
            QCOMPARE(int((*avatar)->kind), kind);
        // An unsupported record must come back unchanged, so that a caller can still show it.
        if (kind == int(ENSAvatar::Kind::Unknown))
            QCOMPARE((*avatar)->text, record);
    }

    // Token 42 does belong to the usual owner, so only the missing address record can make the
    // difference. With no address to compare, the result is nothing.
    void nftWithoutAddressRecordIsNothing()
    {
        const QString n = name(u"no-address"_s, u"eip155:1/erc721:"_s + erc721 + u"/42"_s, QString());
        const auto avatar = QCoro::waitFor(resolver(n)->getAvatar());
        // Two layers are checked: the lookup itself succeeded, and the optional inside it is
        // empty.
        QVERIFY(avatar && !*avatar);
    }

    // Empty bytes stand for a lookup that succeeded without finding an image. Records that must
    // end in an error have their own table further down.
    void imageBytes_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("bytes"); // empty: nothing
        QTest::newRow("https") << QString(m_images.base() + u"/a.png"_s) << "PNG-A"_ba;
        QTest::newRow("ipfs") << u"ipfs://"_s + cid + u"/i.png"_s << "IPFS-IMAGE"_ba;
        QTest::newRow("ipns") << u"ipns://example.org/a.png"_s << "IPNS-IMAGE"_ba;
        // The base64 text decodes in two groups: UE5H gives "PNG" and LUQ= gives "-D".
        QTest::newRow("data") << u"data:image/png;base64,UE5HLUQ="_s << "PNG-D"_ba;
        QTest::newRow("erc721-metadata") << u"eip155:1/erc721:"_s + erc721 + u"/42"_s << "CAT"_ba;
        // Follows the longest path: balance, token URI, JSON from the gateway, image from the
        // gateway. The record says chain 137, yet the one chain stub answers for it as well.
        QTest::newRow("erc1155-ipfs-metadata") << u"eip155:137/erc1155:"_s + erc1155 + u"/1"_s << "IPFS-IMAGE"_ba;
        // The token call reverts, so the marketplace supplies the image address, which leads to
        // cat.png on the image host.
        QTest::newRow("tokenuri-revert-marketplace") << u"eip155:1/erc721:"_s + erc721 + u"/7"_s << "CAT"_ba;
        // Here the token call works and only the metadata lacks a usable image, so the marketplace
        // must not be asked; imageBytes() checks that.
        QTest::newRow("metadata-without-image") << u"eip155:1/erc721:"_s + erc721 + u"/8"_s << QByteArray();
        QTest::newRow("metadata-file-image") << u"eip155:1/erc721:"_s + erc721 + u"/9"_s << QByteArray();
        QTest::newRow("not-owned") << u"eip155:1/erc721:"_s + erc721 + u"/43"_s << QByteArray();
        QTest::newRow("http-404") << QString(m_images.base() + u"/missing.png"_s) << QByteArray();
        QTest::newRow("unknown") << u"ftp://example.org/a.png"_s << QByteArray();
        // The path tries to climb out of the gateway's /ipfs/ directory, so it must give no image.
        QTest::newRow("ipfs-escape") << u"ipfs://../api/v0/shutdown"_s << QByteArray();
        // The chain stub is on this machine: its records may name this machine, never the
        // local network (a remote chain's may name neither, see the platform's tests).
        QTest::newRow("lan-address") << u"http://192.168.1.20/a.png"_s << QByteArray();
        QTest::newRow("link-local-address") << u"http://169.254.169.254/latest/meta-data"_s << QByteArray();
        QTest::newRow("ipv6-unique-local") << u"http://[fd00::7]/a.png"_s << QByteArray();
        // The first address is allowed and only the redirect target is on a private network, so
        // the check has to cover redirects too.
        QTest::newRow("redirect-to-lan") << QString(m_images.base() + u"/to-lan.png"_s) << QByteArray();
        QTest::newRow("redirect-within-machine") << QString(m_images.base() + u"/to-here.png"_s) << "PNG-A"_ba;
    }

    // Runs each record through both ways to an image, the resolver and the shortcut
    // entry().avatar(), and expects the same bytes from them.
    void imageBytes()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, bytes);
        const QString n = name(u"image-"_s + QString::fromLatin1(QTest::currentDataTag()), record);
        // Taken before the two lookups, so a marketplace request from either one counts.
        const qsizetype marketBefore = m_market.requests().size();
        const auto image = QCoro::waitFor(resolver(n)->getAvatarImage());
        QVERIFY(image);
        // The outer result was checked above; value_or() turns an empty optional into the empty
        // bytes used in the table.
        QCOMPARE(image->value_or(QByteArray()), bytes);
        QCOMPARE(QCoro::waitFor(entry().avatar(n)).value_or(QByteArray()), bytes);
        // Only a failing token call asks the marketplace.
        const bool asked = m_market.requests().size() > marketBefore;
        QCOMPARE(asked, QByteArray(QTest::currentDataTag()) == "tokenuri-revert-marketplace");
    }

    // Ownership has to be settled before anything is downloaded: for a token of someone else,
    // neither the image host nor the gateway may see a request.
    void notOwnedFetchesNothing()
    {
        const QString n = name(u"quiet"_s, u"eip155:1/erc721:"_s + erc721 + u"/43"_s);
        const qsizetype before = m_images.requests().size() + m_gateway.requests().size();
        // Calling value() also demands that the lookup did not end in an error; not owning the
        // token is an ordinary empty result.
        QVERIFY(!QCoro::waitFor(resolver(n)->getAvatarImage()).value());
        QCOMPARE(m_images.requests().size() + m_gateway.requests().size(), before);
    }

    // Kind in this table is NameError::Kind, from the alias at the top, and not ENSAvatar::Kind as
    // in recordKinds_data().
    void failuresAreErrorsAndTheShortcutGivesNothing_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("kind");
        QTest::newRow("too-large") << QString(m_images.base() + u"/big.png"_s) << int(Kind::TooLarge);
        // Token 10 belongs to the owner, but its token URI returns an HTML page where JSON is
        // expected.
        QTest::newRow("metadata-not-json") << u"eip155:1/erc721:"_s + erc721 + u"/10"_s << int(Kind::BadJson);
    }

    void failuresAreErrorsAndTheShortcutGivesNothing()
    {
        QFETCH(QString, record);
        QFETCH(int, kind);
        const QString n = name(u"fail-"_s + QString::fromLatin1(QTest::currentDataTag()), record);
        const auto image = QCoro::waitFor(resolver(n)->getAvatarImage());
        QVERIFY(!image);
        QCOMPARE(int(image.error().kind), kind);
        // The shortcut has no way to report the error, so the same failure shows up as no value.
        QVERIFY(!QCoro::waitFor(entry().avatar(n)));
    }

    void uriWithPlaceholderAsksTheMarketplace()
    {
        // "{id}" is not a URL character, so the token gives no URL and the platform is asked.
        m_chain.setCall(erc721, u"0x6352211e"_s + tokenWord(11), ChainStub::addressWord(ChainStub::owner));
        m_chain.setCall(erc721, u"0xc87b56dd"_s + tokenWord(11), ChainStub::bytesReply("https://x.example/{id}.json"));
        const QString n = name(u"placeholder"_s, u"eip155:1/erc721:"_s + erc721 + u"/11"_s);
        const qsizetype before = m_market.requests().size();
        QVERIFY(!QCoro::waitFor(resolver(n)->getAvatarImage()).value()); // the stub knows no token 11
        // Exactly one request: the marketplace was asked once, and its 404 led to an empty result
        // and not to an error.
        QCOMPARE(m_market.requests().size(), before + 1);
    }

    // Parsing alone, without any chain lookup. An empty kind means that the text must be refused
    // as a whole.
    void nftReferences_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind"); // empty: nothing
        QTest::addColumn<QString>("tokenId");
        const QString c = erc721;
        QTest::newRow("chain-1") << u"eip155:1/erc721:"_s + c + u"/42"_s << u"erc721"_s << u"42"_s;
        QTest::newRow("chain-137") << u"eip155:137/erc721:"_s + c + u"/42"_s << u"erc721"_s << u"42"_s;
        // toUpper() also changes the 0x prefix, so that is put back. The digits are then all upper
        // case and carry no checksum, and the kind is expected in lower case.
        QTest::newRow("upper-case") << u"EIP155:1/ERC1155:"_s + c.toUpper().replace(u"0X"_s, u"0x"_s) + u"/1"_s
                                    << u"erc1155"_s << u"1"_s;
        QTest::newRow("text-before") << u"x eip155:1/erc721:"_s + c + u"/42"_s << QString() << QString();
        QTest::newRow("text-after") << u"eip155:1/erc721:"_s + c + u"/42 x"_s << QString() << QString();
        // Mixed case counts as a checksum, and the capital C after 06012 breaks it.
        QTest::newRow("bad-checksum") << u"eip155:1/erc721:0x06012C8cf97BEaD5deAe237070F9587f8E7A266d/1"_s
                                      << QString() << QString();
        // This number is 2^256, one above the largest value that 256 bits can hold; it must be
        // refused and not wrap round to 0.
        QTest::newRow("id-above-max")
            << u"eip155:1/erc721:"_s + c + u"/115792089237316195423570985008687907853269984665640564039457584007913129639936"_s
            << QString() << QString();
        // Zero is a valid id and must not be taken for a missing one.
        QTest::newRow("id-zero") << u"eip155:1/erc721:"_s + c + u"/0"_s << u"erc721"_s << u"0"_s;
    }

    void nftReferences()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        QFETCH(QString, tokenId);
        const std::optional<NFTReference> reference = parseNFTReference(text);
        QCOMPARE(reference.has_value(), !kind.isEmpty());
        if (reference) {
            QCOMPARE(reference->kind, kind);
            QCOMPARE(reference->tokenId.decimalString(), tokenId);
        }
    }

    // Only the kind differs between the two values in the second check, so equality has to take
    // the kind into account and not just contract and token id.
    void avatarEquality()
    {
        const Address c = *Address::fromString(erc721);
        const ENSAvatar a{ENSAvatar::Kind::ERC721, {}, c, UInt256(1), {}};
        ENSAvatar b = a;
        QCOMPARE(a, b);
        b.kind = ENSAvatar::Kind::ERC1155;
        QVERIFY(!(a == b));
    }
};

// Starts a QCoreApplication without a GUI; the stubs' sockets and the awaited lookups share its
// event loop.
QTEST_GUILESS_MAIN(TestAvatar)
#include "tst_avatar.moc"
