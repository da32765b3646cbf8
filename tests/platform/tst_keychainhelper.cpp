#include <platform/keychainhelper.h>
#include <platform/standardfolders.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using Vorlet::KeychainHelper;
using Vorlet::Result;
using Vorlet::VorletError;

static const QByteArray pem = "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIA==\n-----END PRIVATE KEY-----\n";

// Stands in for the node's key commands: "export" writes `pem` to the "-o" path, "import" keeps
// what it was given. Records what it saw of the key file while it ran.
struct KeyCommands
{
    int exitStatus = 0;
    int importStatus = 0;
    QByteArray imported;
    QFileDevice::Permissions filePermissions;
    QFileDevice::Permissions folderPermissions;
    QString lastPath;

    KeychainHelper::NodeCommand runner()
    {
        return [this](const QStringList &arguments) -> Result<int> {
            const bool isExport = arguments.value(1) == u"export"_s;
            lastPath = isExport ? arguments.value(4) : arguments.value(3);
            if (arguments.last() != u"--format=pem-pkcs8-cleartext"_s)
                return 2;
            QFile file(lastPath);
            if (isExport && exitStatus == 0) {
                if (!file.open(QIODevice::WriteOnly))
                    return 3;
                file.write(pem);
            } else if (!isExport && file.open(QIODevice::ReadOnly)) {
                imported = file.readAll();
            }
            file.close();
            if (!isExport || exitStatus == 0) {
                filePermissions = QFile::permissions(lastPath);
                folderPermissions = QFile::permissions(QFileInfo(lastPath).path());
            }
            return isExport ? exitStatus : importStatus;
        };
    }
};

static const auto othersMayRead = QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeGroup | QFileDevice::ExeOther;

class TestKeychainHelper final : public QObject
{
    Q_OBJECT

    QString account(const char *name) const { return m_prefix + QString::fromLatin1(name); }
    QString m_prefix = u"tst-"_s + QString::number(QCoreApplication::applicationPid()) + u'-';

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    void saveLoadDelete()
    {
        KeychainHelper &keychain = KeychainHelper::shared();
        const QString name = account("passcode");
        QVERIFY(!keychain.exists(name));
        const Result<QByteArray> missing = keychain.loadData(name);
        QVERIFY(!missing);
        QCOMPARE(missing.error().kind, VorletError::KeyManagerLoadingKeyError);

        QVERIFY(keychain.saveString(u"first"_s, name));
        QVERIFY(keychain.saveString(u"sécond"_s, name));
        // A save has happened when it returns.
        QCOMPARE(keychain.loadData(name).value_or(QByteArray()), u"sécond"_s.toUtf8());
        QCOMPARE(QCoro::waitFor(keychain.loadDataAsync(name)).value_or(QByteArray()), u"sécond"_s.toUtf8());

        const Result<> empty = keychain.saveString(QString(), name);
        QVERIFY(!empty);
        QCOMPARE(empty.error().kind, VorletError::KeyManagerSavingKeyError);

        QVERIFY(keychain.remove(name));
        QVERIFY(!keychain.exists(name));
        QVERIFY(!QCoro::waitFor(keychain.existsAsync(name)));
        QVERIFY(keychain.remove(name)); // deleting what is not there is no failure

        // The awaitable forms give the store's answer too.
        QVERIFY(QCoro::waitFor(keychain.saveStringAsync(u"third"_s, name)));
        QCOMPARE(keychain.loadData(name).value_or(QByteArray()), "third"_ba);
        QVERIFY(QCoro::waitFor(keychain.removeAsync(name)));
        QVERIFY(!keychain.exists(name));
        QVERIFY(QCoro::waitFor(keychain.removeAsync(name)));
        const Result<> emptyAsync = QCoro::waitFor(keychain.saveStringAsync(QString(), name));
        QCOMPARE(emptyAsync.error().kind, VorletError::KeyManagerSavingKeyError);
    }

    void importWithoutItemRunsNothing()
    {
        KeyCommands node;
        const Result<> result = KeychainHelper::shared().importKeyFromKeychain(account("no-key"), node.runner());
        QVERIFY(!result);
        QCOMPARE(result.error().kind, VorletError::MissingVorletKeyError);
        QVERIFY(node.lastPath.isEmpty());
    }

    void keyTransfersUsePrivateFilesThatGoAway()
    {
        KeychainHelper &keychain = KeychainHelper::shared();
        const QString keyName = account("SITE-KEY");
        KeyCommands node;
        QVERIFY(keychain.exportKeyToKeychain(keyName, node.runner()));
        // The node makes the exported file itself; the folder around it keeps others out.
        QCOMPARE(node.folderPermissions & othersMayRead, QFileDevice::Permissions());
        QCOMPARE(QFileInfo(node.lastPath).fileName(), keyName + u".pem"_s);
        QVERIFY(!QFile::exists(node.lastPath));
        QCOMPARE(keychain.loadData(keyName).value_or(QByteArray()), pem);

        QVERIFY(keychain.importKeyFromKeychain(keyName, node.runner()));
        QCOMPARE(node.imported, pem);
        QCOMPARE(node.filePermissions & othersMayRead, QFileDevice::Permissions());
        QCOMPARE(node.folderPermissions & othersMayRead, QFileDevice::Permissions());
        QVERIFY(!QFile::exists(node.lastPath));
        QVERIFY(!QFileInfo::exists(QFileInfo(node.lastPath).path()));

        // A refused import is no error while the keystore holds a key of that name (it keeps
        // its own); when it holds none, the key was not restored.
        node.importStatus = 1;
        QVERIFY(keychain.importKeyFromKeychain(keyName, node.runner()));
        node.exitStatus = 1;
        const Result<> refused = keychain.importKeyFromKeychain(keyName, node.runner());
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, VorletError::IPFSError);
        QVERIFY(!QFileInfo::exists(QFileInfo(node.lastPath).path()));

        // A failed export leaves the keychain as it was.
        const Result<> failed = keychain.exportKeyToKeychain(account("OTHER"), node.runner());
        QVERIFY(!failed);
        QCOMPARE(failed.error().kind, VorletError::IPFSError);
        QVERIFY(!QFile::exists(node.lastPath));
        QVERIFY(!keychain.exists(account("OTHER")));
        QVERIFY(keychain.remove(keyName));
        QVERIFY(!keychain.exists(keyName));
    }

    void exportToFile()
    {
        QTemporaryDir target;
        KeyCommands node;
        const Result<QString> path = KeychainHelper::shared().exportKeyToFile(u"my/site"_s, u"K"_s, target.path(),
                                                                             node.runner());
        QVERIFY(path);
        QCOMPARE(*path, target.filePath(u"mysite.pem"_s));
        QFile file(*path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), pem);
        QCOMPARE(file.permissions() & othersMayRead, QFileDevice::Permissions());
        const Result<QString> again = KeychainHelper::shared().exportKeyToFile(u"my/site"_s, u"K"_s, target.path(),
                                                                              node.runner());
        QVERIFY(!again);
        QCOMPARE(again.error().kind, VorletError::KeyManagerExportingKeyExistsError);
        QCOMPARE(file.readAll(), QByteArray());
        // A link planted at the target is never followed.
        const QString aside = target.filePath(u"aside"_s);
        QVERIFY(QFile::link(aside, target.filePath(u"linked.pem"_s)));
        const Result<QString> linked = KeychainHelper::shared().exportKeyToFile(u"linked"_s, u"K"_s, target.path(),
                                                                               node.runner());
        QVERIFY(!linked);
        QVERIFY(!QFile::exists(aside));
    }

    void leftoversAreSwept()
    {
        const QString leftover = Vorlet::StandardFolders::temporaryPath() + u"/key-crashed"_s;
        QVERIFY(QDir().mkpath(leftover));
        QFile file(leftover + u"/SITE.pem"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pem);
        file.close();
        QVERIFY(KeychainHelper::sweepLeftoverKeyFiles() >= 1);
        QVERIFY(!QFileInfo::exists(leftover));
    }

    void serviceName()
    {
        const QByteArray chosen = qgetenv(KeychainHelper::serviceVariable);
        qputenv(KeychainHelper::serviceVariable, "org.example.Tests");
        QCOMPARE(KeychainHelper::serviceName(), u"org.example.Tests"_s);
        qunsetenv(KeychainHelper::serviceVariable);
        QCOMPARE(KeychainHelper::serviceName(), QString::fromLatin1(KeychainHelper::defaultServiceName));
        QCoreApplication::setOrganizationDomain(u"org.example"_s);
        QCOMPARE(KeychainHelper::serviceName(), u"org.example.Vorlet"_s);
        QCoreApplication::setOrganizationDomain(QString());
        if (!chosen.isEmpty())
            qputenv(KeychainHelper::serviceVariable, chosen);
    }
};

QTEST_GUILESS_MAIN(TestKeychainHelper)
#include "tst_keychainhelper.moc"
