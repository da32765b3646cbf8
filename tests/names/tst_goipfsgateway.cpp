/*
 * Checks GoIPFSGateway, which fetches ipfs and ipns URLs through the local node's gateway and
 * finds the CID behind a URL, asking the node's RPC for ipns names. Two HTTP stubs play gateway
 * and RPC, and initTestCase() registers a NodeApiLocalNode that gets their ports from two
 * functions. A test can thus move or stop the gateway by changing m_gatewayPort, which init() puts
 * back before each test. The last test checks that sharedNamewell() is built from the settings and
 * uses this gateway.
 */
#include <Namewell/chainstub.h>

#include <Namewell/ethereumapi.h>
#include <Namewell/opensea.h>
#include <names/goipfsgateway.h>
#include <names/nodeapilocalnode.h>
#include <names/sharednamewell.h>
#include <platform/jsonsettings.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QUrlQuery>

using namespace Qt::StringLiterals;
using namespace Vorlet::Names;
using Vorlet::Namewell::NameError;

static const QString cid = u"QmRAQB6YaCyidP37UdDnjFY5vQuiBrcqdyoW1CuDgwxkD4"_s;
static const QString key = u"k51qzi5uqu5dkgmf0skdnn7xhvmps0k88wokqogeh540pfd0k6yn3ua4pj8d63"_s;
// The RPC stub's answer for key. The gateway stub does not know it, so it also serves as the CID
// that is not found.
static const QString resolved = u"bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354"_s;

// The node's RPC and gateway are loopback stand-ins here, answering as the node does.
class TestGoIPFSGateway final : public QObject
{
    Q_OBJECT

private:
    HttpStub m_gateway{&TestGoIPFSGateway::gateway};
    HttpStub m_api{&TestGoIPFSGateway::api};
    quint16 m_gatewayPort = 0;

    static StubResponse gateway(const StubRequest &request)
    {
        // The path is sent back in the content, so a test can see exactly what the client asked
        // for.
        if (request.path.startsWith(QByteArray("/ipfs/" + cid.toLatin1())) || request.path.startsWith(QByteArray("/ipns/" + key.toLatin1())))
            return {200, "content:" + request.path, "application/octet-stream"};
        return {404, "no link named", "text/plain"};
    }
    static StubResponse api(const StubRequest &request)
    {
        // A request path has no host, so one is put in front to make a full URL whose query can be
        // parsed.
        const QUrlQuery query(QUrl(QString::fromLatin1("http://x" + request.path)));
        // Only a POST that asks for key is answered with a path. Everything else gets the error
        // below, which resolveFailureIsAnError() relies on.
        if (request.method == "POST" && request.path.startsWith("/api/v0/name/resolve?")
            && query.queryItemValue(u"arg"_s) == key)
            return {200, "{\"Path\":\"/ipfs/" + resolved.toLatin1() + "\"}"};
        return {500, R"({"Message":"could not resolve name","Code":0,"Type":"error"})"};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(u"VorletTests"_s);
        QCoreApplication::setApplicationName(u"tst_goipfsgateway"_s);
        Vorlet::installSettingsFormat();
        m_gatewayPort = m_gateway.port();
        // The first function gives the RPC port, the second the gateway port. The second reads the
        // member, not the stub, so that tests can redirect it.
        setLocalNode(std::make_shared<NodeApiLocalNode>([this] { return m_api.port(); },
                                                        [this] { return m_gatewayPort; }));
    }
    void cleanupTestCase() { QSettings().clear(); }
    void init()
    {
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        // gatewayPortIsReadAtEachCall() leaves 0 behind, which would make later fetches fail.
        m_gatewayPort = m_gateway.port();
    }

    void fetch_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("path"); // empty: nothing
        QTest::newRow("ipfs-path") << u"ipfs://"_s + cid + u"/image.png"_s << "/ipfs/" + cid.toLatin1() + "/image.png";
        QTest::newRow("ipfs-doubled") << u"ipfs://ipfs/"_s + cid << "/ipfs/" + cid.toLatin1();
        QTest::newRow("ipfs-doubled-upper") << u"IPFS://IPFS/"_s + cid << "/ipfs/" + cid.toLatin1();
        QTest::newRow("ipns") << u"ipns://"_s + key + u"/avatar.png"_s << "/ipns/" + key.toLatin1() + "/avatar.png";
        QTest::newRow("not-found") << u"ipfs://bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354"_s << QByteArray();
        // Without a valid CID in the URL the result is empty, so a fetch cannot be steered to the
        // RPC paths.
        QTest::newRow("api-path") << u"ipfs://../api/v0/shutdown"_s << QByteArray();
    }

    void fetch()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, path);
        const auto bytes = QCoro::waitFor(GoIPFSGateway().fetch(url));
        // The result has two levels: the outer one holds an error, the inner one is empty when
        // there is no content. A 404 must end up in the inner one.
        QVERIFY(bytes);
        QCOMPARE(bytes->value_or(QByteArray()), path.isEmpty() ? QByteArray() : "content:" + path);
    }

    void gatewayPortIsReadAtEachCall()
    {
        HttpStub restarted([](const StubRequest &) { return StubResponse{200, "moved", "text/plain"}; });
        // The node registered in initTestCase() stays in place: just the number changes, and the
        // next fetch must go to the new stub.
        m_gatewayPort = restarted.port();
        QCOMPARE(QCoro::waitFor(GoIPFSGateway().fetch(u"ipfs://"_s + cid)).value(), std::optional("moved"_ba));
        m_gatewayPort = 0; // the node stopped
        const auto stopped = QCoro::waitFor(GoIPFSGateway().fetch(u"ipfs://"_s + cid));
        QVERIFY(!stopped);
        // A stopped node is a transport error, so a caller can tell it from content that does not
        // exist.
        QCOMPARE(stopped.error().kind, NameError::Kind::Transport);
    }

    void resolveCID_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("cid"); // empty: nothing
        QTest::newRow("ipfs") << u"ipfs://"_s + cid << cid;
        QTest::newRow("ipfs-doubled") << u"ipfs://ipfs/"_s + cid << cid;
        // The node answers with the path "/ipfs/" plus the CID, of which the bare CID is returned.
        QTest::newRow("ipns-key") << u"ipns://"_s + key << resolved;
        QTest::newRow("bzz") << u"bzz://d1de9994b4d039f6548d191eb26786769f580809256b4685ef316805265ea162"_s << QString();
        // Malformed names, other schemes and a bare CID give an empty result, not an error.
        QTest::newRow("ipfs-not-a-cid") << u"ipfs://../x"_s << QString();
        QTest::newRow("ipns-not-a-name") << u"ipns://../x"_s << QString();
        QTest::newRow("no-scheme") << cid << QString();
    }

    void resolveCID()
    {
        QFETCH(QString, url);
        // This local hides the constant of the same name: from here on cid is the value the row
        // expects.
        QFETCH(QString, cid);
        // The stub's list grows from row to row, so the growth during this one call is what
        // counts.
        const qsizetype before = m_api.requests().size();
        const auto result = QCoro::waitFor(GoIPFSGateway::resolveCID(url));
        QVERIFY(result);
        QCOMPARE(result->value_or(QString()), cid);
        // Only an ipns URL asks the node.
        QCOMPARE(m_api.requests().size() - before, QByteArray(QTest::currentDataTag()) == "ipns-key" ? 1 : 0);
    }

    void resolveFailureIsAnError()
    {
        // The name is well formed, so the node is asked and its 500 comes back as an error of kind
        // Node. A malformed name such as "../x" gives an empty result instead.
        const auto result = QCoro::waitFor(GoIPFSGateway::resolveCID(u"ipns://example.org"_s));
        QVERIFY(!result);
        QCOMPARE(result.error().kind, NameError::Kind::Node);
    }

    void sharedResolverUsesTheSettings()
    {
        ChainStub chain;
        // The address is stored without its last character, yet the request must still arrive at
        // "/", as checked below.
        QSettings().setValue(u"VorletSettingsEthereumDefaultEndpointKey"_s, chain.url().chopped(1));
        QSettings().setValue(u"VorletSettingsNFTMarketplaceHostKey"_s, u"http://127.0.0.1:9"_s);
        const Vorlet::Namewell::Namewell &shared = sharedNamewell();
        // The addresses are compared: each call must hand out the same object.
        QCOMPARE(&shared, &sharedNamewell());
        QVERIFY(!QCoro::waitFor(shared.contenthash(u"vorlet.eth"_s)));
        QCOMPARE(chain.requests().size(), 1);
        QCOMPARE(chain.requests().first().path, "/"_ba);
        // The cast gives null if the platform is of another type, so it is checked before use. The
        // base URL is the host from the settings with "/api/v1" added.
        const auto *platform = dynamic_cast<const Vorlet::Namewell::OpenSea *>(shared.nftPlatform().get());
        QVERIFY(platform);
        QCOMPARE(platform->baseURL(), u"http://127.0.0.1:9/api/v1"_s);
        QVERIFY(dynamic_cast<const GoIPFSGateway *>(shared.ipfsClient().get()));
    }
};

QTEST_GUILESS_MAIN(TestGoIPFSGateway)
#include "tst_goipfsgateway.moc"
