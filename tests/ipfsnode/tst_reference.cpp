// What other IPFS programs read from the node: its name records (TTL and lifetime) and its
// trustless gateway replies (raw blocks, CAR files), checked by a reader here and, when node
// and the npm registry are there, by the reference JavaScript packages.

#include "nodefixture.h"
#include "nodehttp.h"

#include <formats/cid.h>
#include <unixfs/dagpbnode.h>
#include <keys/ed25519key.h>
#include <naming/ipnsrecord.h>
#include <formats/multibase.h>
#include <formats/varint.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <httplib.h>

using namespace Qt::StringLiterals;
using namespace IpfsNode;

namespace {

// Creates the missing parent folders first, so a caller can name a file in a folder that does not
// exist yet, as the site files do. An existing file is emptied on opening, which lets the data
// rows of one test reuse the same file name.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

// A file that cannot be opened gives an empty array, the same as an empty file, so callers must
// check what they make of the bytes. The record test does so by requiring that they decode.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A CARv1 read the way a verifying client reads it: the header's one root, then every
// section's identifier and block, each block checked against its identifier's hash.
struct Car
{
    // Holds the root as raw bytes, without the 0x00 that precedes it in the header, so it compares
    // directly with Cid::bytes().
    QByteArray root; // CID bytes
    QList<QPair<Cid, QByteArray>> blocks;
    // Empty after a complete read. When it is set, root and blocks hold only what was read before
    // the failure, so check it before using them.
    QString error;

    // Walks the bytes with one position that only moves forward: a varint length, then that many
    // bytes, first for the header and then for each section until the input ends. The first thing
    // that does not fit ends the read with an error. A CAR with a header and no sections reads
    // without error, so callers check the block count themselves.
    static Car read(const QByteArray &bytes)
    {
        Car car;
        qsizetype pos = 0;
        const auto headerLength = readVarint(bytes, pos);
        // The length comes from the reply, so it is compared with the bytes left before anything
        // is cut out. QByteArray::mid would otherwise quietly return a shorter piece.
        if (!headerLength || pos + qsizetype(*headerLength) > bytes.size())
            return car.failed(u"no header"_s);
        const QByteArray header = bytes.mid(pos, qsizetype(*headerLength));
        pos += qsizetype(*headerLength);
        // {"roots": [tag 42 bytes], "version": 1}, the only form a one-root header takes.
        const QByteArray start = "\xa2\x65roots\x81\xd8\x2a"_ba;
        if (!header.startsWith(start) || !header.endsWith("\x67version\x01"_ba))
            return car.failed(u"unexpected header "_s + QString::fromLatin1(header.toHex()));
        // What lies between the fixed start and the fixed end is the CBOR byte string with the
        // root. The 9 is the length of the end: one byte for the string head, seven for "version"
        // and one for the value 1.
        QByteArray rootField = header.mid(start.size(), header.size() - start.size() - 9);
        // CBOR puts a byte string's length in the head byte itself below 24 and in a second byte,
        // after 0x58, from 24 to 255. A version 1 identifier with a sha256 digest takes 36 bytes,
        // 37 with the leading zero, so its field starts 0x58 0x25 and two bytes are dropped.
        rootField = rootField.mid(quint8(rootField[0]) == 0x58 ? 2 : 1);
        // DAG-CBOR writes an identifier under tag 42 with a 0x00 in front, the multibase mark for
        // plain binary. It is required here and then removed, as it is not part of the identifier.
        if (!rootField.startsWith('\0'))
            return car.failed(u"root without its multibase byte"_s);
        car.root = rootField.mid(1);
        while (pos < bytes.size()) {
            const auto length = readVarint(bytes, pos);
            if (!length || pos + qsizetype(*length) > bytes.size())
                return car.failed(u"section cut short"_s);
            // The section length covers the identifier and the block together, and nothing marks
            // where one ends and the other begins. The identifier has to be parsed to find the
            // split.
            const QByteArray section = bytes.mid(pos, qsizetype(*length));
            pos += qsizetype(*length);
            // A version 0 identifier is the bare 34-byte multihash; version 1 begins with 0x01.
            qsizetype cidLength = 34;
            if (section.startsWith('\x01')) {
                qsizetype p = 1; // past the version: the codec, the hash function, the digest length
                if (!readVarint(section, p) || !readVarint(section, p))
                    return car.failed(u"bad identifier"_s);
                const auto digest = readVarint(section, p);
                if (!digest)
                    return car.failed(u"bad identifier"_s);
                // After the three varints p stands at the digest, so adding the digest length
                // gives the whole identifier. For a sha256 identifier whose codec takes one byte,
                // p goes 1, 2, 3, 4 and the result is 4 + 32 = 36.
                cidLength = p + qsizetype(*digest);
            }
            const auto cid = Cid::fromBytes(section.left(cidLength));
            if (!cid)
                return car.failed(u"bad identifier"_s);
            const QByteArray block = section.mid(cidLength);
            // The comparison covers the full multihash, function code and length included, so an
            // identifier that uses another hash than sha256 is refused even if its block is
            // intact.
            if (sha256Multihash(block) != cid->multihash)
                return car.failed(u"block does not match "_s + cid->toString());
            car.blocks.append({*cid, block});
        }
        return car;
    }

private:
    // Records the reason and returns a copy of the CAR as read so far, so that read() can fail in
    // a single return statement.
    Car failed(const QString &why)
    {
        error = why;
        return *this;
    }
};

} // namespace

// One node and one small site, added once as version 1 and once as version 0, serve all tests.
// initTestCase fills the shared fields and the tests only read them. Each test compares a reply or
// record with identifiers and digests taken from it or computed here, and several then hand the
// same bytes to a JavaScript reader. A slot ending in _data supplies the rows for the test it is
// named after.
class TestReference : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<NodeFixture> m_node;
    QTemporaryDir m_dir;
    QByteArray m_site;   // version 1
    QByteArray m_siteV0; // version 0
    // Set only when node and both packages were found. While it is empty, m_npmReason says why,
    // and that text becomes the skip message.
    QString m_npm;       // the folder with the reference packages, or empty
    QString m_npmReason;
    QByteArray m_bigDigest; // sha256 of posts/big.bin

    // The reference packages, installed into the build folder before the run
    // (tests/ipfsnode/npm-reference.sh): the tests themselves reach nothing off this machine.
    void findReferencePackages()
    {
        // VORLET_BINARY_DIR is a string literal defined by the build and is joined to the rest at
        // compile time.
        const QString folder = QStringLiteral(VORLET_BINARY_DIR "/npm-reference");
        if (QStandardPaths::findExecutable(u"node"_s).isEmpty()) {
            m_npmReason = u"node is not installed"_s;
            return;
        }
        if (!QFileInfo::exists(folder + u"/node_modules/ipns/package.json"_s)
            || !QFileInfo::exists(folder + u"/node_modules/@ipld/car/package.json"_s)) {
            m_npmReason = u"the reference packages are not installed (tests/ipfsnode/npm-reference.sh)"_s;
            return;
        }
        m_npm = folder;
    }

    // Runs a script with the reference packages; its JSON line, or a test failure.
    QJsonObject runScript(const QString &name, const QByteArray &script, const QStringList &arguments,
                          const QString &folder = {})
    {
        // The script is written beside node_modules because Node resolves a package import from
        // the script's own folder upwards, not from the working directory. The names passed in end
        // in .mjs, which makes Node accept import statements and await at the top level.
        const QString in = folder.isEmpty() ? m_npm : folder;
        const QString path = in + u'/' + name;
        writeFile(path, script);
        QProcess node;
        node.setWorkingDirectory(in);
        node.start(QStandardPaths::findExecutable(u"node"_s), QStringList{path} + arguments);
        // A script reports a failed check by throwing, which gives a non-zero exit code. That, or
        // more than 60 seconds of running, yields an empty object, and the callers' comparisons
        // with real values then fail. The script's own message goes to the test log.
        if (!node.waitForFinished(60000) || node.exitCode() != 0) {
            qWarning().noquote() << QString::fromUtf8(node.readAllStandardError());
            return {};
        }
        // The whole of standard output is parsed as one JSON document, so a script may print
        // nothing else there.
        return QJsonDocument::fromJson(node.readAllStandardOutput()).object();
    }

    // The reply to `path` (SITE and SITEV0 stand for the two folders) with `accept` if given.
    Reply fetch(QByteArray path, const QByteArray &accept)
    {
        // SITEV0 must be replaced first, because SITE is its beginning and would leave a stray V0
        // behind the wrong identifier. The second replacement cannot hit the version 0 identifier
        // just inserted, as its base58 alphabet has no capital I.
        path.replace("SITEV0", m_siteV0).replace("SITE", m_site);
        httplib::Headers headers;
        if (!accept.isEmpty())
            headers.emplace("Accept", accept.toStdString());
        return request(m_node->gatewayPort(), "GET", path, headers);
    }

    // The file in the repository that holds the record for a name: the name is parsed and its
    // binary form written in base32. The name must be one that PeerId::parse accepts, like the one
    // printed by key gen.
    QString recordFile(const QByteArray &name) const
    {
        return m_node->repoPath() + u"/names/"_s + QString::fromLatin1(base32Encode(*PeerId::parse(name), true));
    }

private Q_SLOTS:
    // Runs before the tests. If a check fails here, Qt Test runs none of them, so they can rely on
    // the node being up and both site identifiers being set.
    void initTestCase()
    {
        m_node = std::make_unique<NodeFixture>();
        QVERIFY2(m_node->isReady(), qPrintable(m_node->errorString()));
        QByteArray big(600000, '\0');
        // The fixed seed gives the same bytes, and so the same identifiers, in every run. Varied
        // content matters too: equal chunks would share one block, and the block counts expected
        // in carFiles_data would no longer hold.
        QRandomGenerator random(3);
        for (char &c : big)
            c = char(random.bounded(256));
        // Taken from the bytes in memory before the node sees them, so the later comparison does
        // not depend on anything the node reports.
        m_bigDigest = QCryptographicHash::hash(big, QCryptographicHash::Sha256).toHex();
        writeFile(m_dir.filePath(u"site/index.html"_s), "<!DOCTYPE html><p>home</p>\n");
        writeFile(m_dir.filePath(u"site/posts/big.bin"_s), big);
        writeFile(m_dir.filePath(u"site/posts/again.bin"_s), big); // the same blocks a second time
        writeFile(m_dir.filePath(u"site/about/index.html"_s), "<p>about</p>\n");
        // Each pair couples a version with the field that receives its identifier, and the same
        // folder is added twice. The output is trimmed because it ends in a newline, which would
        // otherwise end up inside request paths.
        for (const auto &[version, cid] : {std::pair{u"1"_s, &m_site}, std::pair{u"0"_s, &m_siteV0}}) {
            const auto added = m_node->run({u"add"_s, u"-r"_s, u"--quieter"_s, u"--cid-version="_s + version,
                                            m_dir.filePath(u"site"_s)});
            QVERIFY2(added.ok(), added.err.constData());
            *cid = added.out.trimmed();
        }
        findReferencePackages();
    }

    // Qt Test calls this after the last test, and also when initTestCase failed, where resetting
    // an empty pointer does nothing. The node is gone before the temporary folder is removed,
    // which happens only when the test object is destroyed.
    void cleanupTestCase() { m_node.reset(); }

    // The TTL given on the command line or over the API is in the record, in nanoseconds, as
    // the protobuf field and in the signed data; the reference package reads it back.
    void ttlInTheRecord_data()
    {
        QTest::addColumn<bool>("overApi");
        QTest::addColumn<QString>("lifetime");
        QTest::newRow("command-line") << false << u"24h"_s;
        QTest::newRow("api") << true << u"24h"_s;
        // This duration is 9223372036854775807 nanoseconds, the largest signed 64-bit value. The
        // row checks that the end of validity is computed from it without overflowing into a time
        // already past, which verify() would refuse.
        QTest::newRow("largest-lifetime") << false << u"2562047h47m16.854775807s"_s;
    }

    void ttlInTheRecord()
    {
        QFETCH(bool, overApi);
        QFETCH(QString, lifetime);
        // The row's tag doubles as the key name, so each row publishes under a name of its own and
        // reads a record file no other row has written. Tags must therefore stay unique and be
        // usable as key names and in a query string.
        const QString keyName = QString::fromLatin1(QTest::currentDataTag());
        const QByteArray name = m_node->run({u"key"_s, u"gen"_s, keyName}).out.trimmed();
        QVERIFY(name.startsWith("k51"));
        if (overApi) {
            // The parameters all travel in the query string and the body is empty. None of the
            // values used here contains a character that would need escaping.
            httplib::Client client("127.0.0.1", m_node->apiPort());
            const auto reply = client.Post("/api/v0/name/publish?arg=" + m_site.toStdString() + "&key=" + keyName.toStdString()
                                               + "&ttl=1m&lifetime=" + lifetime.toStdString(),
                                           httplib::Headers(), "", "");
            QVERIFY(reply);
            QCOMPARE(reply->status, 200);
        } else {
            const auto published = m_node->run({u"name"_s, u"publish"_s, u"--key="_s + keyName, u"--ttl=1m"_s,
                                                u"--lifetime="_s + lifetime, QString::fromLatin1(m_site)});
            QVERIFY2(published.ok(), published.err.constData());
        }
        // Reads the record from the repository rather than asking the node for it, so the checks
        // see the exact bytes that were stored.
        const QByteArray bytes = readFile(recordFile(name));
        const auto record = IpnsRecord::decode(bytes);
        QVERIFY(record);
        // One minute is 60 seconds of 1000000000 nanoseconds each.
        QCOMPARE(record->ttl, 60000000000ULL);
        QVERIFY(record->verify(*PeerId::parse(name), RecordTime::now()));
        QCOMPARE(m_node->run({u"name"_s, u"resolve"_s, QString::fromLatin1(name)}).out, "/ipfs/" + m_site + '\n');

        // The skip comes after the checks made in C++, so these run on every machine and only the
        // second reading is left out.
        if (m_npm.isEmpty())
            QSKIP(qPrintable(m_npmReason));
        // ipnsValidator throws when the record does not verify for the name, which makes runScript
        // return an empty object. The TTL is a BigInt in JavaScript, which JSON.stringify refuses,
        // so it is passed as text and compared as text.
        const QJsonObject read = runScript(u"read-record.mjs"_s, R"(
import { readFileSync } from 'node:fs'
import { unmarshalIPNSRecord, multihashToIPNSRoutingKey } from 'ipns'
import { ipnsValidator } from 'ipns/validator'
import { CID } from 'multiformats/cid'
import { base36 } from 'multiformats/bases/base36'
const [, , name, file] = process.argv
const bytes = readFileSync(file)
const record = unmarshalIPNSRecord(bytes)
await ipnsValidator(multihashToIPNSRoutingKey(CID.parse(name, base36).multihash), bytes)
console.log(JSON.stringify({ ttl: record.ttl.toString(), value: record.value, validity: record.validity }))
)"_ba, {QString::fromLatin1(name), recordFile(name)});
        QCOMPARE(read[u"ttl"_s].toString(), u"60000000000"_s);
        QCOMPARE(read[u"value"_s].toString(), u"/ipfs/"_s + QString::fromLatin1(m_site));
        QCOMPARE(read[u"validity"_s].toString().toLatin1(), record->validity);
    }

    void rawBlocks_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("accept");
        QTest::newRow("format-raw-folder") << "/ipfs/SITE/?format=raw"_ba << QByteArray();
        QTest::newRow("format-raw-file") << "/ipfs/SITE/index.html?format=raw"_ba << QByteArray();
        QTest::newRow("accept-raw") << "/ipfs/SITE/posts/big.bin"_ba << "application/vnd.ipld.raw"_ba;
        QTest::newRow("accept-raw-v0") << "/ipfs/SITEV0/posts/big.bin"_ba << "application/vnd.ipld.raw"_ba;
    }

    // The block itself, which hashes to the identifier the path ends at.
    void rawBlocks()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, accept);
        const Reply reply = fetch(path, accept);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), "application/vnd.ipld.raw"_ba);
        const QByteArray roots = reply.header("X-Ipfs-Roots");
        // X-Ipfs-Roots lists the identifiers along the path, separated by commas, with the target
        // last. With a single entry lastIndexOf gives -1, and mid(0) takes the whole value.
        const auto cid = Cid::parse(roots.mid(roots.lastIndexOf(',') + 1));
        QVERIFY(cid);
        QCOMPARE(sha256Multihash(reply.body), cid->multihash);
        QCOMPARE(reply.header("Content-Disposition"), "attachment; filename=\"" + cid->toText() + ".bin\"");
    }

    // A part of a block, as for files.
    void rawBlockRange()
    {
        const Reply whole = fetch("/ipfs/SITE/index.html?format=raw", {});
        // The range ends far past the small file, so the reply must stop at the last byte. For a
        // body of 27 bytes that means "bytes 2-26/27" and 25 bytes of content.
        const Reply part = request(m_node->gatewayPort(), "GET", "/ipfs/" + m_site + "/index.html?format=raw",
                                   {{"Range", "bytes=2-1000"}});
        QCOMPARE(part.status, 206);
        QCOMPARE(part.header("Content-Range"), "bytes 2-" + QByteArray::number(whole.body.size() - 1) + '/'
                                                   + QByteArray::number(whole.body.size()));
        QCOMPARE(part.body, whole.body.mid(2));
    }

    void carFiles_data()
    {
        // The two counts depend on the site built in initTestCase, so a file added there changes
        // them. For posts/big.bin the path gives 2 blocks, the root and posts, and the file adds
        // its root and 3 chunks, 6 in all.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("accept");
        QTest::addColumn<int>("pathBlocks"); // the folders from the root down to the target
        QTest::addColumn<int>("blocks");     // those, then the DAG below the path, each once
        // Root, index.html, posts, big.bin (3 chunks and its root), about, about/index.html;
        // again.bin shares every block of big.bin.
        QTest::newRow("format-car") << "/ipfs/SITE?format=car"_ba << QByteArray() << 0 << 9;
        QTest::newRow("accept-car") << "/ipfs/SITE/posts"_ba << "application/vnd.ipld.car"_ba << 1 << 6;
        QTest::newRow("accept-car-version-1") << "/ipfs/SITE/about/"_ba << "application/vnd.ipld.car; version=1"_ba << 1 << 3;
        // The CAR type has the higher weight, 0.9 against 0.5, and must win although text/html is
        // listed first.
        QTest::newRow("accept-q-values") << "/ipfs/SITE/about/"_ba
                                         << "text/html;q=0.5, application/vnd.ipld.car;q=0.9"_ba << 1 << 3;
        QTest::newRow("path-to-file") << "/ipfs/SITE/posts/big.bin?format=car"_ba << QByteArray() << 2 << 6;
        QTest::newRow("path-to-same-file") << "/ipfs/SITE/posts/again.bin?format=car"_ba << QByteArray() << 2 << 6;
        QTest::newRow("version-0-dag") << "/ipfs/SITEV0?format=car"_ba << QByteArray() << 0 << 9;
        QTest::newRow("version-0-path") << "/ipfs/SITEV0/posts/again.bin?format=car"_ba << QByteArray() << 2 << 6;
    }

    // The header names the root the path starts from; the blocks down the path come first,
    // each linking by name to the next, then every block below the target, each once.
    void carFiles()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, accept);
        QFETCH(int, pathBlocks);
        QFETCH(int, blocks);
        const Reply reply = fetch(path, accept);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), "application/vnd.ipld.car; version=1"_ba);
        const Car car = Car::read(reply.body);
        QVERIFY2(car.error.isEmpty(), qPrintable(car.error));
        // This has to pass before the blocks are indexed below: every row expects more blocks than
        // pathBlocks, so first() and blocks[pathBlocks] then exist.
        QCOMPARE(car.blocks.size(), blocks);
        const QByteArrayList roots = reply.header("X-Ipfs-Roots").split(',');
        const auto root = Cid::parse(roots.first());
        const auto target = Cid::parse(roots.last());
        QVERIFY(root && target);
        QCOMPARE(car.root, root->bytes());
        QCOMPARE(car.blocks.first().first, *root);
        // With pathBlocks folders in front, the target sits at exactly that index. For a request
        // for the root itself the index is 0, and root and target are the same block.
        QCOMPARE(car.blocks[pathBlocks].first, *target);
        // The tag names the target and, for a CAR down a path, the root the path starts from.
        const QByteArray etag = reply.header("Etag");
        const QByteArray tagStart = "W/\"" + (pathBlocks > 0 ? root->toText() + '.' : target->toText());
        // For a path the tag has the form W/"root. at the start and target.car" at the end.
        // Whatever stands between the two is left unchecked.
        QVERIFY2(etag.startsWith(tagStart) && etag.endsWith(QByteArray(target->toText() + ".car\"")), etag.constData());
        // path still holds the placeholder, since fetch() changed its own copy.
        // "/ipfs/SITE/about/?x" would become "SITE/about/", then "about" and an empty segment,
        // which is removed because a trailing slash adds no block.
        const QByteArray below = path.split('?').first().mid(6); // past "/ipfs/"
        QByteArrayList segments = below.contains('/') ? below.mid(below.indexOf('/') + 1).split('/') : QByteArrayList();
        segments.removeAll(QByteArray());
        QCOMPARE(segments.size(), pathBlocks);
        for (int i = 0; i < pathBlocks; ++i) {
            const auto node = DagPbNode::decode(car.blocks[i].second);
            QVERIFY(node);
            const auto link = std::find_if(node->links.begin(), node->links.end(),
                                           [&](const DagPbLink &l) { return l.name == segments[i]; });
            QVERIFY2(link != node->links.end(), segments[i].constData());
            // A link stores the identifier in binary, so it is compared with the bytes of the next
            // block's identifier. The last step compares with blocks[pathBlocks], which ties the
            // chain to the target.
            QCOMPARE(link->hash, car.blocks[i + 1].first.bytes());
        }
        // Every link of every block below the target leads to a block sent, each sent once.
        QSet<QByteArray> sent;
        for (const auto &[cid, block] : car.blocks)
            sent.insert(cid.bytes());
        QCOMPARE(sent.size(), car.blocks.size());
        // The folders on the path are left out, because they also link to siblings that are not
        // sent: a CAR for about holds the root but not posts.
        for (const auto &[cid, block] : car.blocks.mid(pathBlocks)) {
            // Only dag-pb blocks are decoded for links; a raw block is plain file content.
            if (cid.codec != Codec::DagPb)
                continue;
            const auto node = DagPbNode::decode(block);
            QVERIFY(node);
            for (const DagPbLink &link : node->links)
                QVERIFY2(sent.contains(link.hash), qPrintable(cid.toString()));
        }

        if (m_npm.isEmpty())
            QSKIP(qPrintable(m_npmReason));
        const QString file = m_dir.filePath(u"reply.car"_s);
        writeFile(file, reply.body);
        // Counts the blocks the package finds and recomputes each digest, independently of
        // Car::read. The first root is compared as text, so both sides must write the identifier
        // in the same base.
        const QJsonObject read = runScript(u"read-car.mjs"_s, R"(
import { readFileSync } from 'node:fs'
import { CarReader } from '@ipld/car'
import { sha256 } from 'multiformats/hashes/sha2'
import { equals } from 'multiformats/bytes'
const reader = await CarReader.fromBytes(readFileSync(process.argv[2]))
const roots = await reader.getRoots()
let blocks = 0
for await (const { cid, bytes } of reader.blocks()) {
  const digest = await sha256.digest(bytes)
  if (!equals(digest.bytes, cid.multihash.bytes)) throw new Error(`block ${cid} does not match`)
  ++blocks
}
console.log(JSON.stringify({ roots: roots.map(String), blocks }))
)"_ba, {file});
        QCOMPARE(read[u"roots"_s].toArray().first().toString().toLatin1(), root->toText());
        QCOMPARE(read[u"blocks"_s].toInt(), blocks);
    }

    void pathCarsReadFromTheRootAlone_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("accept");
        QTest::newRow("version-1") << "/ipfs/SITE/posts/big.bin?format=car"_ba << QByteArray();
        QTest::newRow("version-0-q-values") << "/ipfs/SITEV0/posts/big.bin"_ba
                                            << "text/html;q=0.5, application/vnd.ipld.car;q=0.9"_ba;
    }

    // A client that trusts nothing but the root it asked for follows the path from it, block
    // by block, with only what the CAR holds, and reads the file whole.
    void pathCarsReadFromTheRootAlone()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, accept);
        // This test needs the exporter as well, which lives in another package folder than m_npm.
        // It therefore makes its own check and passes the folder to runScript.
        const QString packages = QStringLiteral(VORLET_BINARY_DIR "/npm-libp2p");
        if (QStandardPaths::findExecutable(u"node"_s).isEmpty()
            || !QFileInfo::exists(packages + u"/node_modules/@ipld/car/package.json"_s)
            || !QFileInfo::exists(packages + u"/node_modules/ipfs-unixfs-exporter/package.json"_s))
            QSKIP("node or the npm peers' packages are not installed (tests/ipfsnode/npm-peers.sh)");
        const Reply reply = fetch(path, accept);
        QCOMPARE(reply.status, 200);
        const QString file = m_dir.filePath(u"path.car"_s);
        writeFile(file, reply.body);
        // The block store answers only from the CAR and throws for anything it lacks, so a missing
        // folder or chunk ends the script and leaves the result empty. The path argument is fixed
        // to posts/big.bin, so every row must request that file.
        const QJsonObject read = runScript(u"walk-car.mjs"_s, R"(
import { readFileSync } from 'node:fs'
import { createHash } from 'node:crypto'
import { CarReader } from '@ipld/car'
import { exporter } from 'ipfs-unixfs-exporter'
import * as dagPb from '@ipld/dag-pb'
import toBuffer from 'it-to-buffer'
import { sha256 } from 'multiformats/hashes/sha2'
import { equals } from 'multiformats/bytes'
const [, , file, below] = process.argv
const reader = await CarReader.fromBytes(readFileSync(file))
const [root] = await reader.getRoots()
const held = new Map() // by multihash, so both versions of an identifier find the block
const key = (cid) => Buffer.from(cid.multihash.bytes).toString('hex')
for await (const { cid, bytes } of reader.blocks()) {
  const digest = await sha256.digest(bytes)
  if (!equals(digest.bytes, cid.multihash.bytes)) throw new Error(`block ${cid} does not match`)
  held.set(key(cid), bytes.slice()) // a block of its own, not a view into the file
}
// The block store as the exporter reads it: each block as a stream of its bytes.
const blockstore = {
  async * get (cid) {
    const bytes = held.get(key(cid))
    if (bytes === undefined) throw new Error(`the CAR lacks ${cid}`)
    yield bytes
  },
  has (cid) { return held.has(key(cid)) }
}
// Down the path by the links' names, each block decoded from the CAR.
let at = root
for (const name of below.split('/')) {
  const node = dagPb.decode(await toBuffer(blockstore.get(at)))
  const link = node.Links.find(l => l.Name === name)
  if (link === undefined) throw new Error(`no link ${name} under ${at}`)
  at = link.Hash
}
const entry = await exporter(at, blockstore)
const hash = createHash('sha256')
for await (const chunk of entry.content()) hash.update(chunk)
console.log(JSON.stringify({ root: root.toString(), target: entry.cid.toString(), sha256: hash.digest('hex') }))
)"_ba, {file, u"posts/big.bin"_s}, packages);
        const QByteArrayList roots = reply.header("X-Ipfs-Roots").split(',');
        // Both sides are parsed before comparing, so the identifiers count and not the base they
        // are written in.
        QCOMPARE(Cid::parse(read[u"root"_s].toString().toLatin1()), Cid::parse(roots.first()));
        QCOMPARE(Cid::parse(read[u"target"_s].toString().toLatin1()), Cid::parse(roots.last()));
        // The digest covers the content put together from the chunks in order, so a lost, repeated
        // or misplaced chunk would show here even though each block matches its own hash.
        QCOMPARE(read[u"sha256"_s].toString().toLatin1(), m_bigDigest);
    }

    void unsupportedFormats_data()
    {
        QTest::addColumn<QByteArray>("accept");
        QTest::newRow("car-version-2") << "application/vnd.ipld.car; version=2"_ba;
        QTest::newRow("unknown-ipld-type") << "application/vnd.ipld.dag-json"_ba;
    }

    // A CAR version or IPLD type that the node does not offer must be answered with 400, not with
    // a version 1 CAR or the site's page.
    void unsupportedFormats()
    {
        QFETCH(QByteArray, accept);
        QCOMPARE(fetch("/ipfs/SITE", accept).status, 400);
    }
};

// Supplies main() with a QCoreApplication, so the tests need no display. The moc output is
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestReference)
#include "tst_reference.moc"
