#include "nodefixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray fixturePem = "-----BEGIN PRIVATE KEY-----\n"
                              "MC4CAQAwBQYDK2VwBCIEIJ2M1na2f3dRm4b1FcAQvsn7q08+XfBZcr4MgH4yiBdz\n"
                              "-----END PRIVATE KEY-----\n";

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestKeys : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<NodeFixture> m_node;
    QTemporaryDir m_dir;

    NodeFixture::RunResult key(const QStringList &args) { return m_node->run(QStringList{u"key"_s} + args); }

    // The command line in a repository of its own.
    static NodeFixture::RunResult runIn(const QString &repo, const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"IPFS_PATH"_s, repo);
        process.setProcessEnvironment(env);
        process.start(NodeFixture::executablePath(), args);
        NodeFixture::RunResult result;
        if (!process.waitForFinished(60000))
            return result;
        result.exitCode = process.exitCode();
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_node = std::make_unique<NodeFixture>(false);
        QVERIFY2(m_node->isReady(), qPrintable(m_node->errorString()));
    }

    void knownKeys_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QByteArray>("protobufExport");
        QTest::newRow("libp2p-spec-key")
            << QByteArray::fromHex("080112407e0830617c4a7de83925dfb2694556b12936c477a0e1feb2e148ec9da60fee7d1ed1e8fae2c4a144b8be8fd4b47bf3d3b34b871c3cacf6010f0e42d474fce27e")
            << QString() << "k51qzi5uqu5dgy8qsq67hbz73jqkw87l3fgf4a91qb0d9b5173tir7n4vxk1oe"_ba << QByteArray();
        QTest::newRow("openssl-pem") << fixturePem << u"pem-pkcs8-cleartext"_s
                                     << "k51qzi5uqu5dgh881t0hm6pfpev7wmidy6m8z3fzl4vxajkfkyd5zfjif5dhkx"_ba
                                     << QByteArray::fromHex("080112409d8cd676b67f77519b86f515c010bec9fbab4f3e5df05972be0c807e328817730bdb7798287a6ee80f767fc3fa8bf9b4488f66656601c83ae188b45fa1d23b41");
    }

    void knownKeys()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, format);
        QFETCH(QByteArray, id);
        QFETCH(QByteArray, protobufExport);
        const QString name = QString::fromLatin1(QTest::currentDataTag());
        const QString path = m_dir.filePath(name + u".in"_s);
        writeFile(path, file);
        QStringList args{u"import"_s, name, path};
        if (!format.isEmpty())
            args << u"--format="_s + format;
        const auto imported = key(args);
        QVERIFY2(imported.ok(), imported.err.constData());
        QCOMPARE(imported.out, id + '\n');
        const QString exported = m_dir.filePath(name + u".key"_s);
        QVERIFY(key({u"export"_s, name, u"-o"_s, exported}).ok());
        if (!protobufExport.isEmpty())
            QCOMPARE(readFile(exported), protobufExport);
        QCOMPARE(key({u"rm"_s, name}).out, name.toUtf8() + '\n');
    }

    // A key made by OpenSSL survives PEM -> protobuf -> PEM byte for byte.
    void opensslRoundTrip_data()
    {
        QTest::addColumn<QStringList>("algorithm");
        QTest::addColumn<QByteArray>("idPrefix");
        QTest::newRow("ed25519") << QStringList{u"ed25519"_s} << "k51qzi5uqu5d"_ba;
        QTest::newRow("rsa-2048") << QStringList{u"RSA"_s, u"-pkeyopt"_s, u"rsa_keygen_bits:2048"_s} << "k2k4r8"_ba;
    }
    void opensslRoundTrip()
    {
        QFETCH(QStringList, algorithm);
        QFETCH(QByteArray, idPrefix);
        const QString pem = m_dir.filePath(u"openssl.pem"_s);
        QFile::remove(pem);
        QProcess openssl;
        openssl.start(u"openssl"_s, QStringList{u"genpkey"_s, u"-algorithm"_s} + algorithm + QStringList{u"-out"_s, pem});
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        const auto first = key({u"import"_s, u"ossl"_s, pem, u"--format=pem-pkcs8-cleartext"_s});
        QVERIFY2(first.ok(), first.err.constData());
        QVERIFY2(first.out.startsWith(idPrefix), first.out.constData());
        const QString protobuf = m_dir.filePath(u"ossl.key"_s);
        QVERIFY(key({u"export"_s, u"ossl"_s, u"-o"_s, protobuf}).ok());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(protobuf).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        const auto second = key({u"import"_s, u"ossl2"_s, protobuf});
        QCOMPARE(second.out, first.out);
        const QString again = m_dir.filePath(u"again.pem"_s);
        QVERIFY(key({u"export"_s, u"ossl2"_s, u"-o"_s, again, u"--format=pem-pkcs8-cleartext"_s}).ok());
        QCOMPARE(readFile(again), readFile(pem));
        QVERIFY(key({u"rm"_s, u"ossl"_s, u"ossl2"_s}).ok());
    }

    // RSA keys of the size asked for, 2048 bits unless said otherwise; their names are hashes
    // of the key, whatever its size.
    void rsaKeys_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("bits");
        QTest::newRow("default-size") << QStringList{u"--type=rsa"_s} << 2048;
        QTest::newRow("3072") << QStringList{u"--type=rsa"_s, u"--size=3072"_s} << 3072;
    }
    void rsaKeys()
    {
        QFETCH(QStringList, options);
        QFETCH(int, bits);
        const auto gen = key(QStringList{u"gen"_s, u"r"_s} + options);
        QVERIFY2(gen.ok(), gen.err.constData());
        QVERIFY(gen.out.startsWith("k2k4r8"));
        QCOMPARE(gen.out.trimmed().size(), 56);
        QVERIFY(key({u"list"_s, u"-l"_s}).out.contains(QByteArray(gen.out.trimmed() + " r ")));
        const QString pem = m_dir.filePath(u"r.pem"_s);
        QFile::remove(pem);
        QVERIFY(key({u"export"_s, u"r"_s, u"-o"_s, pem, u"--format=pem-pkcs8-cleartext"_s}).ok());
        QProcess openssl;
        openssl.start(u"openssl"_s, {u"pkey"_s, u"-in"_s, pem, u"-noout"_s, u"-text"_s});
        QVERIFY(openssl.waitForFinished(10000));
        QVERIFY(openssl.readAllStandardOutput().contains(QByteArray("Private-Key: (" + QByteArray::number(bits) + " bit")));
        QCOMPARE(key({u"rm"_s, u"r"_s}).out, "r\n"_ba);
    }

    // `init` makes an RSA identity when asked: the config holds it as the key file form, the
    // node goes by its hash, and the name record `init` publishes resolves with the key it carries.
    void rsaIdentity()
    {
        QTemporaryDir repo;
        const auto init = runIn(repo.path(), {u"init"_s, u"--algorithm=rsa"_s});
        QVERIFY2(init.ok(), init.err.constData());
        QVERIFY2(init.out.startsWith("generating 2048-bit RSA keypair...done\npeer identity: Qm"), init.out.constData());
        QFile file(repo.filePath(u"config"_s));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject identity = QJsonDocument::fromJson(file.readAll()).object()[u"Identity"_s].toObject();
        const QString peerId = identity[u"PeerID"_s].toString();
        QVERIFY(init.out.contains(peerId.toLatin1()));
        QVERIFY(QByteArray::fromBase64(identity[u"PrivKey"_s].toString().toLatin1()).startsWith("\x08\x00\x12"));

        const auto id = runIn(repo.path(), {u"id"_s});
        QVERIFY2(id.ok(), id.err.constData());
        const QJsonObject ids = QJsonDocument::fromJson(id.out).object();
        QCOMPARE(ids[u"ID"_s].toString(), peerId);
        QVERIFY(QByteArray::fromBase64(ids[u"PublicKey"_s].toString().toLatin1()).startsWith("\x08\x00\x12"));
        const auto self = runIn(repo.path(), {u"key"_s, u"list"_s, u"-l"_s});
        QVERIFY2(self.out.startsWith("k2k4r8"), self.out.constData());
        const auto resolved = runIn(repo.path(), {u"name"_s, u"resolve"_s});
        QVERIFY2(resolved.ok(), resolved.err.constData());
        QCOMPARE(resolved.out, "/ipfs/QmUNLLsPACCz1vLxQVkXqqLX5R1X345qqfHbsf67hvA3Nn\n"_ba);
    }

    void initKeyErrors_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("bits-for-ed25519") << QStringList{u"--bits=2048"_s}
                                          << "number of key bits does not apply when using ed25519 keys"_ba;
        QTest::newRow("rsa-too-small") << QStringList{u"--algorithm=rsa"_s, u"--bits=1024"_s}
                                       << "rsa keys must be >= 2048 bits to be useful"_ba;
        QTest::newRow("unknown-type") << QStringList{u"--algorithm=dsa"_s} << "unrecognized key type: dsa"_ba;
    }
    void initKeyErrors()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, message);
        QTemporaryDir repo;
        const auto init = runIn(repo.path(), QStringList{u"init"_s} + options);
        QCOMPARE(init.exitCode, 1);
        QVERIFY2(init.err.contains(message), init.err.constData());
        QVERIFY(!QFile::exists(repo.filePath(u"config"_s)));
    }

    void listing()
    {
        const auto gen = key({u"gen"_s, u"b-key"_s});
        QVERIFY(gen.ok());
        QVERIFY(gen.out.startsWith("k51qzi5uqu5d"));
        QCOMPARE(gen.out.trimmed().size(), 62);
        QVERIFY(key({u"gen"_s, u"B"_s}).ok());
        QCOMPARE(key({u"list"_s}).out, "self\nB\nb-key\n"_ba);
        const QByteArray longList = key({u"list"_s, u"-l"_s}).out;
        QVERIFY2(longList.contains(QByteArray(gen.out.trimmed() + " b-key \n")), longList.constData());
        QCOMPARE(key({u"rm"_s, u"b-key"_s, u"B"_s}).out, "b-key\nB\n"_ba);
        QCOMPARE(key({u"list"_s}).out, "self\n"_ba);
    }

    void errors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("gen-self") << QStringList{u"gen"_s, u"self"_s} << QByteArray()
                                  << "cannot create key with name 'self'"_ba;
        QTest::newRow("gen-slash") << QStringList{u"gen"_s, u"../x"_s} << QByteArray() << "may not"_ba;
        QTest::newRow("gen-existing") << QStringList{u"gen"_s, u"dup"_s} << QByteArray()
                                      << "key with name 'dup' already exists"_ba;
        QTest::newRow("rm-self") << QStringList{u"rm"_s, u"self"_s} << QByteArray() << "cannot remove key with name 'self'"_ba;
        QTest::newRow("rm-missing") << QStringList{u"rm"_s, u"nope"_s} << QByteArray() << "no key named nope was found"_ba;
        QTest::newRow("export-missing") << QStringList{u"export"_s, u"nope"_s, u"-o"_s, u"OUT"_s} << QByteArray()
                                        << "key with name 'nope' doesn't exist"_ba;
        QTest::newRow("import-pem-as-protobuf") << QStringList{u"import"_s, u"p"_s, u"IN"_s} << fixturePem
                                                << "try again with format=pem-pkcs8-cleartext"_ba;
        QTest::newRow("import-pkcs1")
            << QStringList{u"import"_s, u"p"_s, u"IN"_s, u"--format=pem-pkcs8-cleartext"_s}
            << "-----BEGIN RSA PRIVATE KEY-----\nAAAA\n-----END RSA PRIVATE KEY-----\n"_ba
            << "expected PRIVATE KEY type in PEM block but got: RSA PRIVATE KEY"_ba;
        QTest::newRow("import-no-pem") << QStringList{u"import"_s, u"p"_s, u"IN"_s, u"--format=pem-pkcs8-cleartext"_s}
                                       << "garbage"_ba << "PEM block not found in input data"_ba;
        QTest::newRow("import-garbage") << QStringList{u"import"_s, u"p"_s, u"IN"_s} << "\x08\x01\x12\x02xx"_ba
                                        << "expected ed25519 data size"_ba;
        QTest::newRow("import-secp256k1") << QStringList{u"import"_s, u"p"_s, u"IN"_s}
                                          << "\x08\x02\x12\x20"_ba + QByteArray(32, '\x01') << "key type not supported"_ba;
        QTest::newRow("import-rsa-garbage") << QStringList{u"import"_s, u"p"_s, u"IN"_s} << "\x08\x00\x12\x02\x30\x00"_ba
                                            << "failed to parse the RSA private key"_ba;
        QTest::newRow("gen-unknown-type") << QStringList{u"gen"_s, u"g"_s, u"--type=dsa"_s} << QByteArray()
                                          << "unrecognized key type: dsa"_ba;
        QTest::newRow("gen-rsa-too-small") << QStringList{u"gen"_s, u"g"_s, u"--type=rsa"_s, u"--size=1024"_s}
                                           << QByteArray() << "rsa keys must be >= 2048 bits to be useful"_ba;
    }

    void errors()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, message);
        if (QByteArray(QTest::currentDataTag()) == "gen-existing")
            QVERIFY(key({u"gen"_s, u"dup"_s}).ok());
        const QString in = m_dir.filePath(u"input"_s);
        writeFile(in, input);
        args.replaceInStrings(u"IN"_s, in);
        args.replaceInStrings(u"OUT"_s, m_dir.filePath(u"out"_s));
        const auto result = key(args);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(message), result.err.constData());
        QVERIFY(!QFile::exists(m_dir.filePath(u"out"_s)));
    }
};

QTEST_GUILESS_MAIN(TestKeys)
#include "tst_keys.moc"
