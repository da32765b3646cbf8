// Site keys between the secret store and the real bundled node, as publishing moves them: the
// key the node ends up with under the site's name must be the site's own.

#include <ipfs/ipfscommand.h>
#include <ipfs/ipfsdaemon.h>
#include <platform/keychainhelper.h>
#include <publish/ipfspublishingnode.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using Ipfs::IPFSCommand;

class TestKeyTransfer final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    QTemporaryDir m_scratch;
    QStringList m_accounts;
    std::optional<Ipfs::IPFSDaemon> m_daemon;
    std::shared_ptr<Publish::IPFSPublishingNode> m_node;

    static QString node(const QStringList &arguments)
    {
        const auto ran = IPFSCommand(arguments).run(std::chrono::seconds(30));
        return ran && ran->status == 0 ? QString::fromUtf8(ran->out).trimmed() : QString();
    }
    // The identifier of the node's key of that name, empty when there is none.
    static QString keyId(const QString &name)
    {
        for (const QString &line : node({u"key"_s, u"list"_s, u"-l"_s}).split(u'\n')) {
            const QStringList fields = line.simplified().split(u' ');
            if (fields.value(1) == name)
                return fields.value(0);
        }
        return {};
    }
    // A key made in the node, its private part in the secret store under `account`, and the
    // key taken out of the node again; gives its identifier.
    QString storedKey(const QString &account)
    {
        const QString name = u"made-"_s + account;
        const QString id = node({u"key"_s, u"gen"_s, name});
        const QString file = m_scratch.filePath(name + u".pem"_s);
        node({u"key"_s, u"export"_s, name, u"-o"_s, file, u"--format=pem-pkcs8-cleartext"_s});
        QFile pem(file);
        if (id.isEmpty() || !pem.open(QIODevice::ReadOnly) || !KeychainHelper::shared().saveData(pem.readAll(), account))
            return {};
        m_accounts.append(account);
        node({u"key"_s, u"rm"_s, name});
        return id;
    }
    QString account(const QString &name) const
    {
        return u"tst-transfer-"_s + QString::number(QCoreApplication::applicationPid()) + u'-' + name;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + u"/share"_s).toUtf8());
        qputenv("VORLET_RESOURCES_DIR", VORLET_BINARY_DIR "/bin/resources");
        QStandardPaths::setTestModeEnabled(true);
        const auto init = IPFSCommand({u"init"_s}).run(std::chrono::seconds(60));
        QVERIFY2(init && init->status == 0, init ? init->err.constData() : qPrintable(init.error().detail));
        m_daemon.emplace();
        m_node = std::make_shared<Publish::IPFSPublishingNode>(*m_daemon);
    }

    void cleanupTestCase()
    {
        for (const QString &name : std::as_const(m_accounts))
            (void)KeychainHelper::shared().remove(name);
        m_node.reset();
        m_daemon.reset();
    }

    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void siteKeyComesBack()
    {
        const QString site = account(u"site"_s);
        const QString ipns = storedKey(site);
        QVERIFY(!ipns.isEmpty());
        QVERIFY(keyId(site).isEmpty());
        const Result<> imported = QCoro::waitFor(m_node->importKeyFromKeychain(site, ipns));
        QVERIFY2(imported, imported ? "" : qPrintable(imported.error().message + u' ' + imported.error().detail));
        QCOMPARE(keyId(site), ipns);
    }

    // The secret store holds another key under the site's name: refused, and that other key
    // does not stay in the node to be published under later.
    void anotherKeyInTheSecretStoreIsRefused()
    {
        const QString site = account(u"mixed-up"_s);
        const QString other = storedKey(site);
        QVERIFY(!other.isEmpty());
        const QString ipns = node({u"key"_s, u"gen"_s, u"the-real-one"_s});
        QVERIFY(!ipns.isEmpty());
        const Result<> imported = QCoro::waitFor(m_node->importKeyFromKeychain(site, ipns));
        QVERIFY(!imported);
        QCOMPARE(imported.error().kind, VorletError::IPFSError);
        QVERIFY(imported.error().detail.contains(other));
        QCOMPARE(keyId(site), QString());
    }

    // The node refuses the import because it holds a key of that name already, and that key is
    // not the site's: refused, and the node's own key stays as it was.
    void anotherKeyInTheNodeIsRefusedAndKept()
    {
        const QString site = account(u"taken"_s);
        const QString ipns = storedKey(site);
        QVERIFY(!ipns.isEmpty());
        const QString held = node({u"key"_s, u"gen"_s, site});
        QVERIFY(!held.isEmpty() && held != ipns);
        const Result<> imported = QCoro::waitFor(m_node->importKeyFromKeychain(site, ipns));
        QVERIFY(!imported);
        QCOMPARE(imported.error().kind, VorletError::IPFSError);
        QCOMPARE(keyId(site), held);
    }

    // The way back: the node's key goes into the secret store and can be brought in again.
    void exportThenImport()
    {
        const QString site = account(u"exported"_s);
        const QString ipns = node({u"key"_s, u"gen"_s, site});
        QVERIFY(!ipns.isEmpty());
        m_accounts.append(site);
        QVERIFY(QCoro::waitFor(m_node->exportKeyToKeychain(site)));
        node({u"key"_s, u"rm"_s, site});
        QVERIFY(QCoro::waitFor(m_node->importKeyFromKeychain(site, ipns)));
        QCOMPARE(keyId(site), ipns);
    }
};

QTEST_GUILESS_MAIN(TestKeyTransfer)
#include "tst_keytransfer.moc"
