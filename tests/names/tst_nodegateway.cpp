#include <Namewell/chainstub.h>
#include <ipfsnode/nodefixture.h>

#include <Namewell/httpfetch.h>
#include <Namewell/namewell.h>
#include <Namewell/ethereumapi.h>
#include <Namewell/opensea.h>
#include <names/goipfsgateway.h>
#include <names/nodeapilocalnode.h>

#include <QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet::Names;
using Vorlet::Namewell::NameError;

// The gateway client and CID resolution against the bundled node program.
class TestNodeGateway final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<NodeFixture> m_node;
    QString m_cid;
    const QByteArray m_content = "avatar bytes from the node";

    QByteArray api(const QByteArray &command)
    {
        QNetworkRequest request(QUrl(m_node->apiUrl() + u"/api/v0/"_s + QString::fromLatin1(command)));
        const auto reply = QCoro::waitFor(Vorlet::Namewell::httpSend(request, "POST"_ba, {}, 1 << 20));
        return reply ? reply->body : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_node = std::make_unique<NodeFixture>();
        QVERIFY2(m_node->isReady(), qPrintable(m_node->errorString()));
        QTemporaryDir dir;
        QFile file(dir.filePath(u"avatar.png"_s));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_content) == m_content.size());
        file.close();
        const auto added = m_node->run({u"add"_s, file.fileName(), u"--quieter"_s});
        QVERIFY2(added.ok(), added.err.constData());
        m_cid = QString::fromLatin1(added.out.trimmed());
        const int api = m_node->apiPort(), gateway = m_node->gatewayPort();
        setLocalNode(std::make_shared<NodeApiLocalNode>([api] { return quint16(api); },
                                                        [gateway] { return quint16(gateway); }));
    }
    void cleanupTestCase()
    {
        setLocalNode(nullptr);
        m_node.reset();
    }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void fetchThroughTheGateway()
    {
        QCOMPARE(QCoro::waitFor(GoIPFSGateway().fetch(u"ipfs://"_s + m_cid)).value(), std::optional(m_content));
        QCOMPARE(QCoro::waitFor(GoIPFSGateway().fetch(u"ipfs://ipfs/"_s + m_cid)).value(), std::optional(m_content));
        // A missing child is the gateway's 404: nothing, not an error.
        const auto missing = QCoro::waitFor(GoIPFSGateway().fetch(u"ipfs://"_s + m_cid + u"/none.png"_s));
        QVERIFY(missing && !*missing);
    }

    void resolveCIDAsksTheNodeForIpns()
    {
        QCOMPARE(QCoro::waitFor(GoIPFSGateway::resolveCID(u"ipfs://"_s + m_cid)).value(), std::optional(m_cid));
        const auto generated = m_node->run({u"key"_s, u"gen"_s, u"avatar"_s});
        QVERIFY2(generated.ok(), generated.err.constData());
        const QString name = QString::fromLatin1(generated.out.trimmed());
        const QJsonObject published = QJsonDocument::fromJson(
            api("name/publish?arg=" + m_cid.toLatin1() + "&allow-offline=1&key=avatar")).object();
        QCOMPARE(published.value(u"Name"_s).toString(), name);
        QCOMPARE(QCoro::waitFor(GoIPFSGateway::resolveCID(u"ipns://"_s + name)).value(), std::optional(m_cid));
        QCOMPARE(QCoro::waitFor(GoIPFSGateway().fetch(u"ipns://"_s + name)).value(), std::optional(m_content));
        // A name nobody published is the node's error.
        const auto unknown = QCoro::waitFor(GoIPFSGateway::resolveCID(
            u"ipns://k51qzi5uqu5dkgmf0skdnn7xhvmps0k88wokqogeh540pfd0k6yn3ua4pj8d63"_s));
        QVERIFY(!unknown);
    }

    void avatarFromTheNode()
    {
        ChainStub chain;
        const QString name = u"node-avatar.eth"_s;
        chain.setCall(ChainStub::registry, u"0x0178b8bf"_s + ChainStub::node(name),
                      ChainStub::addressWord(ChainStub::resolverAddress));
        chain.setCall(ChainStub::resolverAddress,
                      u"0x59d1d43c"_s + ChainStub::node(name) + ChainStub::word(u"40"_s) + ChainStub::word(u"6"_s)
                          + u"617661746172"_s + QString(52, u'0'),
                      ChainStub::bytesReply("ipfs://" + m_cid.toLatin1()));
        const Vorlet::Namewell::Namewell entry(std::make_shared<Vorlet::Namewell::EthereumAPI>(QUrl(chain.url())),
                                               std::make_shared<Vorlet::Namewell::OpenSea>(u"http://127.0.0.1:9"_s),
                                               std::make_shared<GoIPFSGateway>());
        QCOMPARE(QCoro::waitFor(entry.avatar(name)), std::optional(m_content));
    }

    void stoppedNodeMakesTheFetchFail()
    {
        m_node->stopDaemon();
        const auto stopped = QCoro::waitFor(GoIPFSGateway().fetch(u"ipfs://"_s + m_cid));
        QVERIFY(!stopped);
        QCOMPARE(stopped.error().kind, NameError::Kind::Transport);
    }
};

QTEST_GUILESS_MAIN(TestNodeGateway)
#include "tst_nodegateway.moc"
