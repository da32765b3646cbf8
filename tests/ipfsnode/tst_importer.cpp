#include <unixfs/addcache.h>
#include <unixfs/balancedbuilder.h>
#include <repo/blockstore.h>
#include <unixfs/dagpbnode.h>
#include <unixfs/directoryimporter.h>
#include <unixfs/fileimporter.h>
#include <formats/multibase.h>
#include <unixfs/unixfsdata.h>
#include <unixfs/unixfswriter.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <future>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace IpfsNode;

namespace {

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(data), data.size());
}

void removeBlock(const QString &storeRoot, const Cid &cid)
{
    const QByteArray name = base32Encode(cid.multihash, true);
    const QString path = storeRoot + u'/' + QString::fromLatin1(name.right(3).left(2) + '/' + name + ".data");
    QVERIFY2(QFile::remove(path), qPrintable(path));
}

// A folder's files by name, with the identifiers an add gave them, and its root as "".
QHash<QByteArray, Cid> addFolder(BlockStore &store, const QString &folder, ImportOptions options,
                                 AddCache *cache = nullptr, qsizetype *reused = nullptr)
{
    DirectoryImporter importer(store, options);
    importer.setCache(cache);
    QHash<QByteArray, Cid> added;
    importer.onAdded = [&](const QByteArray &path, const AddedNode &node, bool) {
        added.insert(path.mid(path.lastIndexOf('/') + 1), node.cid);
    };
    const auto root = importer.add(QFile::encodeName(folder));
    if (!root || !store.syncAll())
        return {};
    added.insert({}, root->cid);
    if (cache && !cache->save())
        return {};
    if (reused)
        *reused = importer.reusedFiles();
    return added;
}

AddedNode leafNumber(int number)
{
    return AddedNode{Cid::forBlock(1, Codec::Raw, QByteArray::number(number)), 1, 1};
}

// Checks the node `cid`, `height` levels above the leaves, covering `count` leaves from number
// `next` on: as many children as it takes of subtrees holding 174^(height-1) leaves each, all of
// them full but the last, and the leaves in order at the bottom.
void checkSubtree(const BlockStore &store, const Cid &cid, int height, qsizetype count, int &next)
{
    if (height == 0) {
        QCOMPARE(count, 1);
        QCOMPARE(cid, leafNumber(next++).cid);
        return;
    }
    const auto block = store.get(cid);
    QVERIFY(block);
    const auto node = DagPbNode::decode(*block);
    QVERIFY(node && node->data);
    const auto data = UnixFsData::decode(*node->data);
    QVERIFY(data);
    QCOMPARE(data->fileSize, std::uint64_t(count));
    qsizetype below = 1;
    for (int level = 1; level < height; ++level)
        below *= BalancedBuilder::MaxLinks;
    QCOMPARE(node->links.size(), (count + below - 1) / below);
    for (qsizetype i = 0; i < node->links.size(); ++i) {
        const qsizetype childCount = std::min(below, count - i * below);
        QCOMPARE(data->blockSizes.value(i), std::uint64_t(childCount));
        const auto child = Cid::fromBytes(node->links[i].hash);
        QVERIFY(child);
        checkSubtree(store, *child, height - 1, childCount, next);
        if (QTest::currentTestFailed())
            return;
    }
}

} // namespace

class TestImporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Folders whose files are old enough to be recorded in an add's cache: files changed
        // just before an add are not.
        QVERIFY(QDir().mkpath(m_settled.filePath(u"site"_s)));
        const auto at = [&](const char *name) { return m_settled.filePath(u"site/"_s + QLatin1StringView(name)); };
        writeFile(at("same.txt"), "unchanged\n");
        writeFile(at("inplace.txt"), "before\n");
        writeFile(at("replaced.txt"), "before\n");
        writeFile(at("lostblock.txt"), "its block goes\n");
        QByteArray large(3 * FileImporter::ChunkSize - 1000, '\0');
        for (qsizetype i = 0; i < large.size(); ++i)
            large[i] = char(i * 7 % 251);
        writeFile(at("lostleaf.bin"), large);
        QVERIFY(QDir().mkpath(m_settled.filePath(u"plain"_s)));
        for (int i = 0; i < 3; ++i)
            writeFile(m_settled.filePath(u"plain/f"_s + QString::number(i)), QByteArray(100, char('a' + i)));
        // Folders a few levels deep, one of them large enough to be sharded.
        for (const char *folder : {"tree/a/b", "tree/c", "tree/many"})
            QVERIFY(QDir().mkpath(m_settled.filePath(QLatin1StringView(folder))));
        writeFile(m_settled.filePath(u"tree/a/b/deep.txt"_s), "deep\n");
        writeFile(m_settled.filePath(u"tree/a/other.txt"_s), "other\n");
        writeFile(m_settled.filePath(u"tree/c/file.txt"_s), "file\n");
        writeFile(m_settled.filePath(u"tree/top.txt"_s), "top\n");
        for (int i = 0; i < ShardedFiles; ++i)
            writeFile(m_settled.filePath(u"tree/many/"_s + QString::number(i).rightJustified(200, u'n')),
                      QByteArray::number(i));
        QTest::qSleep(int(AddCache::SettleTime / 1'000'000) + 100);
    }
    void init() { QTest::failOnWarning(QRegularExpression(u".*"_s)); }

    // The layout for leaf counts around each point where the tree grows a level, up to three.
    void balancedLayout_data()
    {
        QTest::addColumn<int>("leaves");
        QTest::addColumn<int>("height");
        QTest::newRow("one-leaf-is-the-root") << 1 << 0;
        QTest::newRow("two") << 2 << 1;
        QTest::newRow("one-full-node") << 174 << 1;
        QTest::newRow("one-more-than-a-node") << 175 << 2;
        QTest::newRow("two-full-nodes") << 348 << 2;
        QTest::newRow("full-two-levels") << 174 * 174 << 2;
        QTest::newRow("one-more-than-two-levels") << 174 * 174 + 1 << 3;
    }

    void balancedLayout()
    {
        QFETCH(int, leaves);
        QFETCH(int, height);
        QTemporaryDir dir;
        BlockStore store(dir.path());
        const UnixFsWriter writer(store, ImportOptions{1, true, false});
        BalancedBuilder builder(writer);
        for (int i = 0; i < leaves; ++i)
            QVERIFY(builder.add(leafNumber(i)));
        const auto root = builder.finish();
        QVERIFY(root);
        QVERIFY(store.syncAll());
        QCOMPARE(root->fileSize, std::uint64_t(leaves));
        int next = 0;
        checkSubtree(store, root->cid, height, leaves, next);
        QCOMPARE(next, leaves);
    }

    // A file that grows or shrinks between the listing and its reading is read again from its
    // start, so its identifier is that of what it holds when read.
    void fileChangedWhileAdded_data()
    {
        QTest::addColumn<QByteArray>("listed");
        QTest::addColumn<QByteArray>("read");
        QTest::newRow("grew") << QByteArray(100, 'a') << QByteArray(200, 'b');
        QTest::newRow("shrank") << QByteArray(300000, 'a') << QByteArray(1000, 'b');
        QTest::newRow("same-size") << QByteArray(100, 'a') << QByteArray(100, 'b');
    }

    void fileChangedWhileAdded()
    {
        QFETCH(QByteArray, listed);
        QFETCH(QByteArray, read);
        QTemporaryDir dir;
        const QString root = dir.filePath(u"tree"_s);
        QVERIFY(QDir().mkpath(root));
        writeFile(root + u"/a.txt"_s, "first\n");
        // Enough files between the two that the last is not yet being read when the first is in.
        for (int i = 0; i < 100; ++i)
            writeFile(root + u"/m"_s + QString::number(i).rightJustified(3, u'0') + u".txt"_s, QByteArray::number(i));
        writeFile(root + u"/z.bin"_s, listed);

        BlockStore store(dir.filePath(u"blocks"_s));
        DirectoryImporter importer(store, ImportOptions{1, true, false});
        importer.setThreadCount(1);
        std::optional<Cid> added;
        importer.onAdded = [&](const QByteArray &path, const AddedNode &node, bool) {
            if (path.endsWith("/a.txt"))
                writeFile(root + u"/z.bin"_s, read);
            if (path.endsWith("/z.bin"))
                added = node.cid;
        };
        QVERIFY(importer.add(QFile::encodeName(root)));
        QVERIFY(added);
        QCOMPARE(added->toString(), Cid::forBlock(1, Codec::Raw, read).toString());
    }

    // An add with the cache of an earlier one takes only unchanged files from it, only while
    // their blocks are stored, and gives every file and folder the identifier a fresh add gives.
    void cachedAddMatchesFreshAdd()
    {
        QTemporaryDir dir;
        const QString folder = m_settled.filePath(u"site"_s);
        const auto at = [&](const char *name) -> QString { return folder + u'/' + QLatin1StringView(name); };
        const QString blocks = dir.filePath(u"blocks"_s);
        BlockStore store(blocks);
        const ImportOptions options{1, true, false};
        const QString cachePath = dir.filePath(u"addcache"_s);
        qsizetype reused = -1;
        {
            AddCache cache(cachePath);
            const auto first = addFolder(store, folder, options, &cache, &reused);
            QVERIFY(!first.isEmpty());
            QCOMPARE(reused, 0);
            removeBlock(blocks, first.value("lostblock.txt"));
            const auto leafRoot = DagPbNode::decode(*store.get(first.value("lostleaf.bin")));
            QVERIFY(leafRoot && leafRoot->links.size() == 3);
            removeBlock(blocks, *Cid::fromBytes(leafRoot->links[1].hash));
        }

        // Same size and modification time as before: only the change time or the inode tells.
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(at("inplace.txt")).constData(), &before), 0);
        {
            QFile file(at("inplace.txt"));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write("BEFORE\n"), 7);
        }
        writeFile(at("replaced.new"), "BEFORE\n");
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        for (const char *name : {"inplace.txt", "replaced.new"})
            QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(at(name)).constData(), times, 0), 0);
        QVERIFY(::rename(QFile::encodeName(at("replaced.new")).constData(),
                         QFile::encodeName(at("replaced.txt")).constData()) == 0);

        QTemporaryDir freshDir;
        BlockStore freshStore(freshDir.path());
        const auto fresh = addFolder(freshStore, folder, options);
        QVERIFY(!fresh.isEmpty());
        AddCache cache(cachePath);
        const auto again = addFolder(store, folder, options, &cache, &reused);
        QCOMPARE(again, fresh);
        QCOMPARE(reused, 1); // same.txt
        QVERIFY(AddCache::blocksPresent(store, AddedNode{again.value("lostleaf.bin"), 0, 3 * FileImporter::ChunkSize}));
        QVERIFY(store.has(again.value("lostblock.txt")));

        // Other options give other identifiers: nothing is taken from the cache.
        const ImportOptions version0{0, false, false};
        QTemporaryDir fresh0Dir;
        BlockStore fresh0Store(fresh0Dir.path());
        AddCache cache0(cachePath);
        QCOMPARE(addFolder(store, folder, version0, &cache0, &reused), addFolder(fresh0Store, folder, version0));
        QCOMPARE(reused, 0);
    }

    // A folder whose entries all came out as before is taken from the cache, unbuilt, while its
    // blocks are stored; a change deep down, even one only the change time tells, builds the
    // folders above it again, and every identifier is the one a fresh add gives.
    void cachedFoldersMatchFreshAdd()
    {
        QTemporaryDir dir;
        const QString tree = m_settled.filePath(u"tree"_s);
        const QString blocks = dir.filePath(u"blocks"_s);
        BlockStore store(blocks);
        const ImportOptions options{1, true, false};
        const QString cachePath = dir.filePath(u"addcache"_s);
        const auto addAgain = [&](qsizetype &reusedFolders) {
            DirectoryImporter importer(store, options);
            AddCache cache(cachePath);
            importer.setCache(&cache);
            const auto root = importer.add(QFile::encodeName(tree));
            reusedFolders = importer.reusedFolders();
            return root && store.syncAll() && cache.save() ? root->cid : Cid();
        };
        const auto freshRoot = [&] {
            QTemporaryDir freshDir;
            BlockStore freshStore(freshDir.path());
            return addFolder(freshStore, tree, options).value(QByteArray());
        };
        constexpr qsizetype Folders = 5; // tree, a, b, c, many
        qsizetype reused = -1;
        const Cid first = addAgain(reused);
        QCOMPARE(first, freshRoot());
        QCOMPARE(reused, 0);
        QCOMPARE(addAgain(reused), first);
        QCOMPARE(reused, Folders);

        // Other bytes of the same size and modification time.
        const QString deep = tree + u"/a/b/deep.txt"_s;
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(deep).constData(), &before), 0);
        writeFile(deep, "DEEP\n");
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(deep).constData(), times, 0), 0);
        const Cid changed = addAgain(reused);
        QVERIFY(changed != first);
        QCOMPARE(changed, freshRoot());
        QCOMPARE(reused, Folders - 3); // c and many

        // A file in the sharded folder.
        writeFile(tree + u"/many/"_s + QString::number(7).rightJustified(200, u'n'), "seven");
        const Cid sharded = addAgain(reused);
        QCOMPARE(sharded, freshRoot());
        QCOMPARE(reused, Folders - 2); // a, b and c

        // A folder whose block went is built again, and its block stored again.
        std::optional<Cid> folderC;
        {
            DirectoryImporter importer(store, options);
            importer.onAdded = [&](const QByteArray &path, const AddedNode &node, bool isFolder) {
                if (isFolder && path.endsWith("/c"))
                    folderC = node.cid;
            };
            QVERIFY(importer.add(QFile::encodeName(tree)));
        }
        QVERIFY(folderC);
        removeBlock(blocks, *folderC);
        QCOMPARE(addAgain(reused), sharded);
        QCOMPARE(reused, Folders - 1); // only c: the root's entries are as they were
        QVERIFY(store.has(*folderC));
    }

    // With the store's removal mark, the blocks of what the cache holds are looked up once after
    // each removal, not at every add: a collection that takes a cached file's and a cached
    // folder's blocks has them stored again by the next add, whose root is whole.
    void cacheTrustsItsBlocksUntilTheStoreRemovesAny()
    {
        QTemporaryDir dir;
        const QString tree = m_settled.filePath(u"plain"_s);
        BlockStore store(dir.filePath(u"blocks"_s));
        const ImportOptions options{1, true, false};
        const QString cachePath = dir.filePath(u"addcache"_s);
        const auto addAgain = [&](qsizetype &reused) {
            AddCache cache(cachePath, &store);
            return addFolder(store, tree, options, &cache, &reused);
        };
        qsizetype reused = -1;
        const auto first = addAgain(reused);
        QVERIFY(!first.isEmpty());
        QCOMPARE(addAgain(reused), first);
        QCOMPARE(reused, 3);

        // The collection that takes them touches the removal mark: both are checked again.
        const Cid file = first.value("f1");
        const Cid root = first.value(QByteArray());
        const QSet<QByteArray> taken{file.multihash, root.multihash};
        QCOMPARE(store.removeAllBut({}, nullptr, nullptr, &taken).size(), 2);
        QVERIFY(!store.has(file) && !store.has(root));
        QCOMPARE(addAgain(reused), first);
        QCOMPARE(reused, 2);
        QVERIFY(store.has(file) && store.has(root));

        // Found whole again under the new mark: trusted again, nothing read.
        QCOMPARE(addAgain(reused), first);
        QCOMPARE(reused, 3);
    }

    // A cache file cut short or of another kind is read as empty; the add goes on unharmed.
    void damagedCacheIsIgnored_data()
    {
        QTest::addColumn<qsizetype>("keep");
        QTest::newRow("cut-short") << qsizetype(-20);
        QTest::newRow("count-only") << qsizetype(20);
        QTest::newRow("empty") << qsizetype(0);
    }

    void damagedCacheIsIgnored()
    {
        QFETCH(qsizetype, keep);
        QTemporaryDir dir;
        const QString folder = m_settled.filePath(u"plain"_s);
        BlockStore store(dir.filePath(u"blocks"_s));
        const QString cachePath = dir.filePath(u"addcache"_s);
        const ImportOptions options{1, true, false};
        AddCache first(cachePath);
        const auto added = addFolder(store, folder, options, &first);
        QFile file(cachePath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(keep < 0 ? file.size() + keep : keep));
        file.close();
        qsizetype reused = -1;
        AddCache damaged(cachePath);
        QCOMPARE(addFolder(store, folder, options, &damaged, &reused), added);
        QCOMPARE(reused, 0);
    }

private:
    static constexpr int ShardedFiles = 1200; // of 200-character names: past the sharding threshold
    QTemporaryDir m_settled;

    // A file read again from its start (it changed while it was read) is opened as it was at
    // first: a FIFO put in its place is refused instead of waited on, a link is not followed.
    void rereadRefusesWhatIsNoLongerAFile_data()
    {
        QTest::addColumn<bool>("fifo");
        QTest::addColumn<QString>("error");
        QTest::newRow("fifo") << true << u"unrecognized file type for %1"_s;
        QTest::newRow("link") << false << u"%1: "_s + QString::fromLocal8Bit(std::strerror(ELOOP));
    }

    void rereadRefusesWhatIsNoLongerAFile()
    {
        QFETCH(bool, fifo);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"swapped"_s);
        writeFile(dir.filePath(u"file"_s), "data");
        QVERIFY(fifo ? ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0
                     : QFile::link(dir.filePath(u"file"_s), path));
        BlockStore store(dir.filePath(u"blocks"_s));
        const UnixFsWriter writer(store, ImportOptions{1, true, false});
        auto imported = std::async(std::launch::async,
                                   [&] { return FileImporter(writer).importFile(QFile::encodeName(path), false); });
        if (imported.wait_for(std::chrono::seconds(10)) != std::future_status::timeout) {
            const auto result = imported.get();
            QVERIFY(!result);
            QCOMPARE(result.error().message, error.arg(path));
            return;
        }
        // A writer that comes and goes ends the waiting open, so the test fails instead of hanging.
        ::close(::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK));
        imported.wait();
        QFAIL("the import waited on the FIFO");
    }
};

QTEST_GUILESS_MAIN(TestImporter)
#include "tst_importer.moc"
