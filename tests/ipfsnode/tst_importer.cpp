#include <balancedbuilder.h>
#include <blockstore.h>
#include <dagpbnode.h>
#include <directoryimporter.h>
#include <fileimporter.h>
#include <unixfsdata.h>
#include <unixfswriter.h>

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
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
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
