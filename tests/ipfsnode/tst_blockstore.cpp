// The repository's blocks and records on real files: identity blocks, symlinks in place of the
// node's own files, and the garbage collection of what no pin keeps.

#include "testfiles.h"

#include <command.h>
#include <exchange/garbagecollector.h>
#include <exchange/providelog.h>
#include <formats/multibase.h>
#include <formats/protobuf.h>
#include <formats/varint.h>
#include <keys/ed25519key.h>
#include <keys/keystore.h>
#include <naming/namesystem.h>
#include <repo/gclock.h>
#include <repo/pinstore.h>
#include <repo/repo.h>
#include <repo/verifiedblocks.h>
#include <unixfs/dagpbnode.h>
#include <unixfs/directoryimporter.h>
#include <unixfs/unixfsdata.h>
#include <unixfs/unixfsreader.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace IpfsNode;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Where the store keeps a block: <blocks>/<folder>/<name>.data.
QString blockFolder(const Repo &repo, const Cid &cid)
{
    const QByteArray name = base32Encode(cid.multihash, true);
    return repo.filePath(u"blocks/"_s) + QString::fromLatin1(name.right(3).left(2));
}

QString blockPath(const Repo &repo, const Cid &cid)
{
    return blockFolder(repo, cid) + u'/' + QString::fromLatin1(base32Encode(cid.multihash, true)) + u".data"_s;
}

Cid importFolder(Repo &repo, const QString &folder, const TestFiles &files, ImportOptions options)
{
    if (!writeFiles(folder, files))
        qFatal("cannot write the test files");
    DirectoryImporter importer(repo.blocks(), options);
    const Cid root = importer.add(QFile::encodeName(folder)).value().cid;
    if (!repo.blocks().syncAll())
        qFatal("cannot sync the imported blocks");
    return root;
}

QStringList filesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(it.next());
    return out;
}

QSet<QByteArray> storedMultihashes(const Repo &repo)
{
    QSet<QByteArray> out;
    for (const Cid &cid : repo.blocks().all())
        out.insert(cid.multihash);
    return out;
}

// The multihashes of every block below `root`.
QSet<QByteArray> dagOf(const Repo &repo, const Cid &root)
{
    QSet<QByteArray> out;
    QList<Cid> stack{root};
    while (!stack.isEmpty()) {
        const Cid cid = stack.takeLast();
        out.insert(cid.multihash);
        if (cid.codec != Codec::DagPb)
            continue;
        const auto node = DagPbNode::decode(repo.blocks().get(cid).value());
        for (const DagPbLink &link : node->links)
            stack.append(*Cid::fromBytes(link.hash));
    }
    return out;
}

Cid identityCid(std::uint64_t codec, const QByteArray &block)
{
    QByteArray multihash("\x00", 1);
    appendVarint(multihash, std::uint64_t(block.size()));
    return Cid{1, codec, multihash + block};
}

} // namespace

class TestBlockStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A block named by an identity CID is the CID itself: always there, read from the name,
    // never written, through the store and the commands alike.
    void verifiedBlocksMakeRoomForTheLatest_data()
    {
        QTest::addColumn<qsizetype>("blockSize");
        QTest::addColumn<qsizetype>("fits"); // about as many blocks as it holds
        QTest::newRow("many files") << qsizetype(0) << VerifiedBlocks::MaxEntries;
        QTest::newRow("many bytes") << qsizetype(64 * 1024) << VerifiedBlocks::MaxBytes / (64 * 1024);
    }

    // Past what it holds, the blocks checked longest ago make room: those checked last are all
    // still known, as the blocks of a library larger than the limit are while they are read.
    void verifiedBlocksMakeRoomForTheLatest()
    {
        QFETCH(qsizetype, blockSize);
        QFETCH(qsizetype, fits);
        VerifiedBlocks verified;
        const QByteArray bytes(blockSize, 'b');
        const auto multihash = [](qsizetype i) { return sha256Multihash(QByteArray::number(i)); };
        const qsizetype total = fits + fits / 4;
        for (qsizetype i = 0; i < total; ++i)
            verified.insert(multihash(i), FileIdentity{1, quint64(i), blockSize, 0, 0}, bytes); // changed long ago
        QVERIFY(!verified.find(multihash(0)));
        for (qsizetype i = total - fits / 2; i < total; ++i) {
            const auto found = verified.find(multihash(i));
            QVERIFY2(found && found->identity.inode == quint64(i) && found->bytes == bytes, qPrintable(QString::number(i)));
        }
    }

    void aFileAddedBothWaysKeepsItsBytesOnce_data()
    {
        QTest::addColumn<bool>("rawLeavesFirst");
        QTest::newRow("dag-pb leaves first") << false;
        QTest::newRow("raw leaves first") << true;
    }

    // A file added as version 0 (its leaves dag-pb blocks) and as version 1 with raw leaves, as
    // an attachment and then the site that holds it are, keeps its bytes once in the store: both
    // DAGs read back whole, check out, and outlast a collection that keeps either of them.
    void aFileAddedBothWaysKeepsItsBytesOnce()
    {
        QFETCH(bool, rawLeavesFirst);
        QTemporaryDir dir;
        Repo repo = Repo::init(dir.filePath(u"repo"_s), Ed25519Key::generate()).value();
        const QByteArray video = randomBytes(3'000'000, 7);
        const auto add = [&](const QString &name, ImportOptions options) {
            return importFolder(repo, dir.filePath(name), {{u"video.bin"_s, video}}, options);
        };
        const Cid first = rawLeavesFirst ? add(u"site"_s, ImportOptions{1, true, false}) : add(u"attachment"_s, ImportOptions{0, false, false});
        const Cid second = rawLeavesFirst ? add(u"attachment"_s, ImportOptions{0, false, false}) : add(u"site"_s, ImportOptions{1, true, false});
        const Cid attachment = rawLeavesFirst ? second : first, site = rawLeavesFirst ? first : second;
        const auto stored = [&] { // each file once, whatever names it has
            qint64 bytes = 0;
            QSet<quint64> files;
            for (const QString &path : filesBelow(repo.filePath(u"blocks"_s))) {
                struct stat info {};
                if (::stat(QFile::encodeName(path).constData(), &info) == 0 && !files.contains(info.st_ino)) {
                    files.insert(info.st_ino);
                    bytes += info.st_size;
                }
            }
            return bytes;
        };
        QVERIFY2(stored() < video.size() * 105 / 100, qPrintable(QString::number(stored())));
        const auto readBack = [&](const Cid &root) {
            const UnixFsReader reader(repo.blocks());
            const auto file = reader.walk(root, {"video.bin"});
            QByteArray out;
            if (!file || !reader.read(*file, 0, std::uint64_t(video.size()), [&out](const char *data, qsizetype size) {
                    out.append(data, size);
                    return true;
                }))
                return QByteArray();
            return out;
        };
        CommandRequest request;
        request.repo = repo;
        for (const Cid &kept : {attachment, site}) {
            QVERIFY(readBack(attachment) == video && readBack(site) == video);
            QVERIFY(findCommand(u"repo/verify"_s)->run(request));
            // Only the one DAG pinned: the collection keeps what it needs of the other's blocks.
            const auto pins = PinStore(repo).list().value();
            for (const Cid &pin : pins)
                QVERIFY(PinStore(repo).remove(pin));
            QVERIFY(PinStore(repo).add(kept));
            QVERIFY(findCommand(u"repo/gc"_s)->run(request));
            QVERIFY(readBack(kept) == video);
            QVERIFY(UnixFsReader(repo.blocks()).checkComplete(kept));
            QVERIFY(findCommand(u"repo/verify"_s)->run(request));
            // The other comes back as it was.
            add(kept == attachment ? u"site"_s : u"attachment"_s,
                kept == attachment ? ImportOptions{1, true, false} : ImportOptions{0, false, false});
        }
        QVERIFY(PinStore(repo).remove(site));
        QVERIFY(findCommand(u"repo/gc"_s)->run(request));
        QVERIFY2(stored() < 4096, qPrintable(QString::number(stored())));
    }

    void identityBlocksAreAlwaysPresent_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("block");
        UnixFsData file;
        file.type = UnixFsData::File;
        file.data = "inline";
        file.fileSize = 6;
        DagPbNode node;
        node.data = file.encode();
        QTest::newRow("empty") << "bafkqaaa"_ba << QByteArray();
        QTest::newRow("raw") << identityCid(Codec::Raw, "hello").toText() << "hello"_ba;
        QTest::newRow("dag-pb file") << identityCid(Codec::DagPb, node.encode()).toText() << node.encode();
    }

    void identityBlocksAreAlwaysPresent()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, block);
        QTemporaryDir dir;
        Repo repo = Repo::init(dir.filePath(u"repo"_s), Ed25519Key::generate()).value();
        const Cid cid = *Cid::parse(text);
        QVERIFY(repo.blocks().has(cid));
        QCOMPARE(repo.blocks().get(cid).value(), block);
        QVERIFY(repo.blocks().put(cid, block));
        QVERIFY(!repo.blocks().put(cid, QByteArray(block + 'x')));
        QVERIFY(!storedMultihashes(repo).contains(cid.multihash));

        CommandRequest request;
        request.arguments = {QString::fromLatin1(text)};
        request.repo = repo;
        const auto stat = findCommand(u"block/stat"_s)->run(request);
        QVERIFY2(stat, qPrintable(stat ? QString() : stat.error().message));
        QCOMPARE((*stat)[u"Size"_s].toInt(), block.size());
        QVERIFY(UnixFsReader(repo.blocks()).checkComplete(cid));
    }

    // A folder's entry is found by its name whether the folder's links come in name order, as
    // encoders write them, or not, as a block made elsewhere may have them; of two links of one
    // name the last counts.
    void folderEntriesAreFoundInAnyOrder_data()
    {
        QTest::addColumn<QByteArrayList>("names"); // the links, in the block's order
        QTest::newRow("in-order") << QByteArrayList{"a.html", "b.html", "c.html", "d.html", "e.html"};
        QTest::newRow("out-of-order") << QByteArrayList{"d.html", "b.html", "e.html", "a.html", "c.html"};
        QTest::newRow("same-name-in-order") << QByteArrayList{"a.html", "b.html", "b.html", "c.html"};
        QTest::newRow("same-name-apart") << QByteArrayList{"b.html", "a.html", "b.html"};
    }

    void folderEntriesAreFoundInAnyOrder()
    {
        QFETCH(QByteArrayList, names);
        QTemporaryDir dir;
        Repo repo = Repo::init(dir.filePath(u"repo"_s), Ed25519Key::generate()).value();
        // The folder's block is written by hand, its links as listed, each to a block of its own.
        UnixFsData folder;
        folder.type = UnixFsData::Directory;
        QByteArray block;
        QHash<QByteArray, Cid> last;
        for (qsizetype i = 0; i < names.size(); ++i) {
            const QByteArray content = names[i] + ' ' + QByteArray::number(i);
            const Cid target = Cid::forBlock(1, Codec::Raw, content);
            QVERIFY(repo.blocks().put(target, content));
            QByteArray link;
            Protobuf::appendBytes(link, 1, target.bytes());
            Protobuf::appendBytes(link, 2, names[i]);
            Protobuf::appendUint(link, 3, std::uint64_t(content.size()));
            Protobuf::appendBytes(block, 2, link);
            last[names[i]] = target;
        }
        Protobuf::appendBytes(block, 1, folder.encode());
        const Cid cid = Cid::forBlock(1, Codec::DagPb, block);
        QVERIFY(repo.blocks().put(cid, block));
        const UnixFsReader reader(repo.blocks());
        for (auto it = last.cbegin(); it != last.cend(); ++it)
            QVERIFY2(reader.child(cid, it.key()) == it.value(), it.key().constData());
        for (const QByteArray &missing : {"0.html"_ba, "b.htm"_ba, "c.html.gz"_ba, "z.html"_ba})
            QVERIFY2(!reader.child(cid, missing), missing.constData());
    }

    // A symlink in place of a file or folder the node writes is never written through: the
    // write fails and the link's target (here a file that reads as a list) stays as it was.
    void ownFilesAreNotWrittenThroughSymlinks_data()
    {
        QTest::addColumn<QString>("name"); // below the repository; none: the block's folder
        QTest::addColumn<bool>("folder");
        QTest::newRow("provided") << u"provided"_s << false;
        QTest::newRow("pins") << u"pins.json"_s << false;
        QTest::newRow("config") << u"config"_s << false;
        QTest::newRow("block folder") << QString() << true;
        QTest::newRow("name records") << u"names"_s << true;
        QTest::newRow("keystore") << u"keystore"_s << true;
    }

    void ownFilesAreNotWrittenThroughSymlinks()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QTemporaryDir dir;
        Repo repo = Repo::init(dir.filePath(u"repo"_s), Ed25519Key::generate()).value();
        const QByteArray block = "a block that has to stay inside";
        const Cid cid = Cid::forBlock(1, Codec::Raw, block);
        const QString outside = dir.filePath(u"outside"_s);
        const QString link = name.isEmpty() ? blockFolder(repo, cid) : repo.filePath(name);
        QVERIFY(folder ? QDir().mkpath(outside) : writeFile(outside, "{}\n"));
        QDir(link).removeRecursively();
        QFile::remove(link);
        QVERIFY(QFile::link(outside, link));

        Vorlet::Result<> written;
        if (name == u"provided"_s) {
            ProvideLog log(link);
            log.record(cid.multihash, ProvideLog::Clock::now());
            written = log.save();
        } else if (name == u"pins.json"_s) {
            written = PinStore(repo).add(cid);
        } else if (name == u"config"_s) {
            written = repo.writeConfig(QJsonObject{{u"Identity"_s, QJsonObject()}});
        } else if (name == u"names"_s) {
            const auto record = NameSystem(repo).publish(repo.identity().value(), "/ipfs/" + cid.toText(),
                                                         std::chrono::hours(1));
            written = record ? Vorlet::Result<>() : Vorlet::Result<>(tl::unexpected(record.error()));
        } else if (name == u"keystore"_s) {
            written = KeyStore(link).put(u"site"_s, Ed25519Key::generate());
        } else {
            written = repo.blocks().put(cid, block);
        }
        QVERIFY(!written);
        QVERIFY(QFileInfo(link).isSymLink());
        if (folder)
            QVERIFY(QDir(outside).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        else
            QCOMPARE(readFile(outside), "{}\n"_ba);
    }

    // Everything of the pinned DAGs stays, dag-pb leaves and raw leaves alike, with a block they
    // share with unpinned content; the rest goes, with the leftovers of writers that ended and
    // what the node remembers of announcing the removed blocks. A symlinked folder is left alone.
    void collectsWhatNoPinKeeps()
    {
        QTemporaryDir dir;
        Repo repo = Repo::init(dir.filePath(u"repo"_s), Ed25519Key::generate()).value();
        const QByteArray shared = randomBytes(300'000, 1);
        const Cid v0 = importFolder(repo, dir.filePath(u"v0"_s), {{u"big.bin"_s, randomBytes(700'000, 2)},
                                                                 {u"shared.bin"_s, shared}},
                                    ImportOptions{0, false, false});
        const Cid v1 = importFolder(repo, dir.filePath(u"v1"_s), {{u"posts/a.txt"_s, "a post"},
                                                                 {u"video.bin"_s, randomBytes(900'000, 3)}},
                                    ImportOptions{1, true, false});
        QVERIFY(PinStore(repo).add(v0));
        QVERIFY(PinStore(repo).add(v1));
        const QSet<QByteArray> before = storedMultihashes(repo);
        const Cid loose = importFolder(repo, dir.filePath(u"loose"_s), {{u"cut.bin"_s, randomBytes(600'000, 4)},
                                                                       {u"shared.bin"_s, shared}},
                                       ImportOptions{0, false, false});
        const QSet<QByteArray> garbage = storedMultihashes(repo) - before;
        QVERIFY(garbage.size() >= 4);
        QVERIFY(garbage.contains(loose.multihash));

        // A cut write's temporary file (its process gone), one of a live writer, and a folder
        // of blocks that is a symlink out of the store.
        const QString folder = blockFolder(repo, v1);
        const QString abandoned = folder + u"/.put-999999999-1"_s, live = folder + u"/.put-%1-2"_s.arg(getpid());
        QVERIFY(writeFile(abandoned, "cut") && writeFile(live, "writing"));
        const QString outside = dir.filePath(u"outside"_s);
        QVERIFY(QDir().mkpath(outside) && writeFile(outside + u"/AAAA.data"_s, "not a block of ours"));
        QVERIFY(QFile::link(outside, repo.filePath(u"blocks/99"_s)));

        ProvideLog log(repo.filePath(u"provided"_s));
        log.record(v1.multihash, ProvideLog::Clock::now());
        log.record(loose.multihash, ProvideLog::Clock::now());
        QVERIFY(log.save());

        CommandRequest request;
        request.repo = repo;
        const auto answer = findCommand(u"repo/gc"_s)->run(request);
        QVERIFY2(answer, qPrintable(answer ? QString() : answer.error().message));
        QSet<QByteArray> removed;
        for (const QJsonValue &entry : answer->toArray())
            removed.insert(Cid::parse(entry[u"Key"_s][u"/"_s].toString().toLatin1())->multihash);
        QCOMPARE(removed, garbage);
        QCOMPARE(storedMultihashes(repo), before);
        for (const Cid &root : {v0, v1}) {
            QVERIFY(UnixFsReader(repo.blocks()).checkComplete(root));
            QVERIFY(dagOf(repo, root).subtract(before).isEmpty());
        }
        QVERIFY(!QFile::exists(abandoned));
        QVERIFY(QFile::exists(live));
        QCOMPARE(readFile(outside + u"/AAAA.data"_s), "not a block of ours"_ba);
        log.load();
        QVERIFY(log.announced(v1.multihash));
        QVERIFY(!log.announced(loose.multihash));
    }

    // While anything uses blocks (an add before its pin, a publish, a fetch) no collection runs;
    // one tried meanwhile gives up, and the next one, once the use ended, collects.
    void collectionWaitsForUsers()
    {
        QTemporaryDir dir;
        Repo repo = Repo::init(dir.filePath(u"repo"_s), Ed25519Key::generate()).value();
        const QByteArray block = "added, not pinned yet";
        const Cid cid = Cid::forBlock(1, Codec::Raw, block);
        QVERIFY(repo.blocks().put(cid, block));
        {
            const auto inUse = GcLock::use(repo);
            QVERIFY(inUse);
            const auto busy = GarbageCollector::collect(repo, std::chrono::milliseconds(200));
            QVERIFY(!busy);
            QCOMPARE(busy.error().code, Vorlet::ErrorCode::Timeout);
            QVERIFY(repo.blocks().has(cid));
        }
        const auto collected = GarbageCollector::collect(repo, std::chrono::milliseconds(0));
        QVERIFY(collected);
        QCOMPARE(collected->removed.size(), 1);
        QVERIFY(!repo.blocks().has(cid));
    }

    // The users' hold on the lock outlives its last user only a moment: a collection in another
    // process (here a lock of its own on the file) gets the lock soon after.
    void usersLockIsGivenUpSoonAfterTheLastUser()
    {
        QTemporaryDir dir;
        Repo repo = Repo::init(dir.filePath(u"repo"_s), Ed25519Key::generate()).value();
        for (int user = 0; user < 3; ++user)
            QVERIFY(GcLock::use(repo));
        const int fd = ::open(QFile::encodeName(repo.filePath(u"gc.lock"_s)).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QElapsedTimer waited;
        waited.start();
        bool locked = false;
        while (!(locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0) && waited.elapsed() < 5000)
            QTest::qWait(5);
        ::close(fd);
        QVERIFY2(locked, "the lock is still held shared with no user left");
    }

    void aRemovedBlockIsNotReadThroughALaterMark_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::newRow("removed by this store") << false;
        QTest::newRow("removed by another process's store") << true;
    }

    // A reader that took the store's removal mark reads a block it found unchanged since
    // without a look at its file; once a collection, here or in another process, removed the
    // block, a reader with the mark of that time no longer finds it.
    void aRemovedBlockIsNotReadThroughALaterMark()
    {
        QFETCH(bool, elsewhere);
        QTemporaryDir dir;
        Repo repo = Repo::init(dir.filePath(u"repo"_s), Ed25519Key::generate()).value();
        const QByteArray block = "a page the gateway reads often";
        const Cid cid = Cid::forBlock(1, Codec::Raw, block);
        QVERIFY(repo.blocks().put(cid, block));
        // Only a file changed longer ago than a clock tick's doubt is taken as checked.
        QTest::qWait(int(std::chrono::milliseconds(VerifiedBlocks::RacyWindow).count()) + 200);
        const BlockStore::RemovalMark before = repo.blocks().removalMark();
        for (int read = 0; read < 3; ++read)
            QCOMPARE(repo.blocks().get(cid, before).value_or(QByteArray()), block);
        BlockStore other(repo.filePath(u"blocks"_s));
        QCOMPARE((elsewhere ? other : repo.blocks()).removeAllBut({}).size(), 1);
        const BlockStore::RemovalMark after = repo.blocks().removalMark();
        QVERIFY(!(after == before));
        const auto read = repo.blocks().get(cid, after);
        QVERIFY(!read);
        QCOMPARE(read.error().code, Vorlet::ErrorCode::NotFound);
    }

    // When the pins cannot be read in full, nothing is removed.
    void nothingIsRemovedWithoutThePins_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("pin list missing") << u"missing"_s;
        QTest::newRow("pin list damaged") << u"list"_s;
        QTest::newRow("pinned block damaged") << u"block"_s;
    }

    void nothingIsRemovedWithoutThePins()
    {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        Repo repo = Repo::init(dir.filePath(u"repo"_s), Ed25519Key::generate()).value();
        const Cid pinned = importFolder(repo, dir.filePath(u"site"_s), {{u"a/b/c.txt"_s, "deep"}},
                                        ImportOptions{1, true, false});
        QVERIFY(PinStore(repo).add(pinned));
        const QByteArray block = "unpinned";
        QVERIFY(repo.blocks().put(Cid::forBlock(1, Codec::Raw, block), block));
        const QSet<QByteArray> before = storedMultihashes(repo);
        if (damage == u"missing"_s)
            QVERIFY(QFile::remove(repo.filePath(u"pins.json"_s)));
        else if (damage == u"list"_s)
            QVERIFY(writeFile(repo.filePath(u"pins.json"_s), "{\"half"));
        else // links first, as a folder's block has them, then nothing that reads
            QVERIFY(writeFile(blockPath(repo, pinned), QByteArray::fromHex("12ffff")));
        QVERIFY(!GarbageCollector::collect(repo, std::chrono::milliseconds(0)));
        QCOMPARE(storedMultihashes(repo), before);
    }
};

QTEST_GUILESS_MAIN(TestBlockStore)
#include "tst_blockstore.moc"
