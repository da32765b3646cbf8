#include "nodefixture.h"

#include <QFile>
#include <QFileInfo>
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
    void opensslRoundTrip()
    {
        const QString pem = m_dir.filePath(u"openssl.pem"_s);
        QProcess openssl;
        openssl.start(u"openssl"_s, {u"genpkey"_s, u"-algorithm"_s, u"ed25519"_s, u"-out"_s, pem});
        QVERIFY(openssl.waitForFinished(10000));
        QCOMPARE(openssl.exitCode(), 0);
        const auto first = key({u"import"_s, u"ossl"_s, pem, u"--format=pem-pkcs8-cleartext"_s});
        QVERIFY2(first.ok(), first.err.constData());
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
