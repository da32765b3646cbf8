/*
 * Checks the `add` command of a node against fixed identifiers: a test writes content or a folder
 * tree into a temporary directory, runs `add` on it through the node fixture and compares the
 * printed text byte for byte. The helpers at the top produce reproducible content, so the same
 * bytes and names give the same identifiers in every run. Most tests are pairs, where a `_data`
 * slot fills a table and the slot of the same name runs once per row. One fixture node, set up
 * before the first test, serves nearly all of them, so its repository fills as they go; the test
 * of parallel adds starts a node of its own.
 */
#include "nodefixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Concatenated SHA-256 of the 4-byte big-endian counters 0, 1, 2, ...: every chunk differs, so
// a link-order mistake changes the identifier.
QByteArray shaStream(qsizetype size)
{
    // Hashes are 32 bytes, so the last one may run past `size` by up to 31 bytes before the cut.
    // For 262145 bytes it takes 8193 hashes, 262176 bytes, of which the last 31 are dropped; for 0
    // the loop never runs and the result is empty.
    QByteArray out;
    out.reserve(size + 32);
    for (quint32 k = 0; out.size() < size; ++k) {
        // Shifts rather than a copy of `k`, so the byte order, and with it every expected
        // identifier, is the same on any host.
        const char counter[4] = {char(k >> 24), char(k >> 16), char(k >> 8), char(k)};
        out += QCryptographicHash::hash(QByteArrayView(counter, 4), QCryptographicHash::Sha256);
    }
    out.truncate(size);
    return out;
}

// Lowercase base32 without "=" padding. The bytes 0x01 0x55 are the bits 00000 00101 01010 1,
// which give "afk" and, with the last bit filled up to 10000, "q".
QByteArray base32(const QByteArray &data)
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    for (char c : data) {
        // Old bits are never cleared: they shift out at the top of the unsigned value, and the
        // mask with 31 below hides those already written. At most 4 bits are left over when a byte
        // comes in, so 12 are in use at a time.
        buffer = (buffer << 8) | quint8(c);
        bits += 8;
        while (bits >= 5) {
            out += alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // The 1 to 4 bits left over are moved to the top of a last group of five, with zeros below
    // them. A 36-byte identifier has 288 bits: 57 characters and 3 bits for a 58th.
    if (bits)
        out += alphabet[(buffer << (5 - bits)) & 31];
    return out;
}

// The identifier of a file that fits in one raw leaf.
QByteArray rawLeafCid(const QByteArray &data)
{
    // The four bytes are version 1, the codec for raw blocks, the code for SHA-256 and the digest
    // length, 32. The leading "b" marks base32 in lowercase. This holds for one block only, so
    // `data` must not be longer than a chunk, 262144 bytes.
    return 'b' + base32("\x01\x55\x12\x20"_ba + QCryptographicHash::hash(data, QCryptographicHash::Sha256));
}

// A failed check returns from this helper alone: the test is marked as failed, but its caller goes
// on. The checks also need the function to return void. The file is closed on return, so its bytes
// are written out before a node process reads it.
void writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(data), data.size());
}

using Tree = QList<QPair<QString, QByteArray>>; // path -> content; a trailing "/" makes a folder

// Entries are made in the order given. A symlink does not get its parent folder made for it, so
// that folder must come earlier in the list, as "bar/" does before "@bar/baz". The link target is
// stored as text and need not exist. An empty tree makes nothing, not even `root`.
void makeTree(const QString &root, const Tree &tree)
{
    for (const auto &[path, content] : tree) {
        if (path.endsWith(u'/'))
            QDir().mkpath(root + u'/' + path);
        else if (path.startsWith(u'@')) // "@link" -> symlink to the content
            QCOMPARE(::symlink(content.constData(), QFile::encodeName(root + u'/' + path.mid(1)).constData()), 0);
        else
            writeFile(root + u'/' + path, content);
    }
}

// Names and contents that an error in walking or sorting would show up in: upper and lower case, a
// hidden file, an empty file, an empty folder, a name outside ASCII, nested folders, and a file
// one byte longer than a chunk.
Tree site()
{
    return {{u"index.html"_s, "<!DOCTYPE html>\n<html><body>Hello</body></html>\n"},
            {u"B.txt"_s, "B\n"},
            {u"a.txt"_s, "a\n"},
            {u".hidden"_s, "hidden\n"},
            {u"empty.txt"_s, ""},
            {u"\u00fcber.txt"_s, "\xc3\xbc\n"},
            {u"big.bin"_s, shaStream(262145)},
            {u"css/style.css"_s, "body{color:red}\n"},
            {u"posts/2020/first.md"_s, "# Post\n"},
            {u"empty/"_s, {}}};
}

// "<prefix><number>" for 1..count, the number zero-padded to `width`.
Tree numberedFiles(int count, const QString &prefix, int width, bool withContent)
{
    // With width 0 the numbers stay unpadded, so by bytes "file10" sorts before "file2"; with
    // width 5 the order of the names is that of the numbers.
    Tree tree;
    for (int i = 1; i <= count; ++i)
        tree.append({prefix + QString::number(i).rightJustified(width, u'0'),
                     withContent ? QByteArray::number(i) + '\n' : QByteArray()});
    return tree;
}

} // namespace

class TestAdd : public QObject
{
    Q_OBJECT

private:
    // Null until initTestCase() has run. Qt Test runs no test function when that one fails, so the
    // tests use it unchecked.
    std::unique_ptr<NodeFixture> m_node;

    // Returns what was printed even when the command failed. The caller's comparison then fails,
    // and the warning in the log tells why.
    QByteArray add(const QStringList &args)
    {
        const auto result = m_node->run(QStringList{u"add"_s} + args);
        if (!result.ok())
            qWarning("add failed: %s", result.err.constData());
        return result.out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_node = std::make_unique<NodeFixture>(false);
        QVERIFY2(m_node->isReady(), qPrintable(m_node->errorString()));
    }

    void files_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("hello-v0") << "hello world\n"_ba << 0 << "QmT78zSuBmuS4z925WZfrqQ1qHaJ56DQaTfyMUF7F8ff5o"_ba;
        QTest::newRow("hello-v1") << "hello world\n"_ba << 1 << "bafkreifjjcie6lypi6ny7amxnfftagclbuxndqonfipmb64f2km2devei4"_ba;
        QTest::newRow("worlds-v0") << "Hello Worlds!\n"_ba << 0 << "QmVr26fY1tKyspEJBniVhqxQeEjhF78XerGiqWAwraVLQH"_ba;
        QTest::newRow("no-final-newline-v0") << "Hello Neptune!\nHello Pluton!"_ba << 0
                                             << "QmZDhWpi8NvKrekaYYhxKCdNVGWsFFe1CREnAjP1QbPaB3"_ba;
        // Sizes at the edges of the chunking. Up to 262144 bytes a version 1 file is its single
        // raw leaf ("bafkrei..."); one byte more needs two leaves and a node above them
        // ("bafybei..."). 45613056 is 174 full chunks, and the size after it adds a 175th leaf of
        // one byte.
        const struct
        {
            qsizetype size;
            const char *v0;
            const char *v1;
        } streams[] = {
            {0, "QmbFMke1KXqnYyBBWxB74N4c5SBnJMVAiMNRcGu6x1AwQH", "bafkreihdwdcefgh4dqkjv67uzcmw7ojee6xedzdetojuzjevtenxquvyku"},
            {1, "QmPa9few7NuACP1wKP1LXk9rkBZxzoic1gxG7tE8gA6NRH", "bafkreibovfyp6y5oyxl2afgkmrd6y5b5horxiufyl264xnmcwce3agkpui"},
            {12, "QmXpGiEK1SeWZPMzbKT9kwTetFSiv1xsLFRABTRVY7r1WL", "bafkreidsrlqueg2x7ziszgkvc32vozhqmysh4bzmicwhmw7ql6xjzeytse"},
            {262144, "QmNg35em3xyxiEXUkVLvvXUCsVzeocbQB9MwZQ2gKU1cBc", "bafkreic4gt3jdy3xkg3piti4m2za7z7d3rs7objq23cyknnklcs6pmlbhq"},
            {262145, "QmVUd9i9DP1e5Ls7aDmbmW7onDhgGVDNy7UW7vAnbEGEJa", "bafybeich523peexfkagfpfnagh6rwbgj7w6n4srga7lqikta3rszpa4mmu"},
            {524288, "QmUeqx12PtiTmGsjargoDXv9BdvQRBmEkKyu9YKhfPedpL", "bafybeigwt77ksn3he5z4plj4lvrjz47p5ogcxkqco7gex7vhh44vfa64a4"},
            {45613056, "QmdnLRu7qzDA9qkyvyhgoE6CRxAmLFPTcQY8WWnxmKGUrp", "bafybeienectuq6okewt3onzpmpw2v7ntqmiyhl2gd7gcfhpfh5oxdpqoj4"},
            {45613057, "QmP628BrwsG2Jk51tGuVPDc9EmJUCFxong6iGnjSXLoeMt", "bafybeiem7gadxu6l6csqykqivleowsfs4szniu7pgxkvhygby3aojj47cy"},
        };
        for (const auto &s : streams) {
            // Made once for both rows, which share the buffer, as QByteArray copies only on a
            // write. The table stays in memory while the test runs, so the two largest sizes cost
            // about 87 MiB, not twice that.
            const QByteArray data = shaStream(s.size);
            QTest::addRow("stream-%lld-v0", qlonglong(s.size)) << data << 0 << QByteArray(s.v0);
            QTest::addRow("stream-%lld-v1", qlonglong(s.size)) << data << 1 << QByteArray(s.v1);
        }
        // One byte short of a full chunk. The expected value is computed here, so this row also
        // checks the command against the encoding done by the helpers above.
        const QByteArray below = shaStream(262143);
        QTest::newRow("stream-262143-v1") << below << 1 << rawLeafCid(below);
    }

    void files()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, version);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        writeFile(dir.filePath(u"file"_s), content);
        // With --quieter the output is the identifier of the root alone, so one line can be
        // compared whole. Version 1 takes raw leaves without being asked, as its expected values
        // show.
        const QStringList args = version == 0
                                     ? QStringList{dir.filePath(u"file"_s), u"--quieter"_s, u"--cid-version=0"_s, u"--pin"_s}
                                     : QStringList{dir.filePath(u"file"_s), u"--quieter"_s, u"--cid-version=1"_s};
        QCOMPARE(add(args), expected + '\n');
    }

    // Leaves as raw blocks or as dag-pb File nodes, whichever version the nodes above them have;
    // a file of one chunk is its leaf.
    void rawLeaves_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QByteArray>("expected");
        const QStringList v0Raw{u"--raw-leaves"_s}, v1{u"--cid-version=1"_s, u"--raw-leaves"_s},
            v1DagPb{u"--cid-version=1"_s, u"--raw-leaves=false"_s};
        // A version 0 identifier can name dag-pb nodes only. A file that is one raw leaf therefore
        // gets a version 1 identifier even where the nodes above would have version 0.
        QTest::newRow("empty-v0-raw") << QByteArray() << v0Raw << "bafkreihdwdcefgh4dqkjv67uzcmw7ojee6xedzdetojuzjevtenxquvyku"_ba;
        QTest::newRow("hello-v0-raw") << "hello world\n"_ba << v0Raw << "bafkreifjjcie6lypi6ny7amxnfftagclbuxndqonfipmb64f2km2devei4"_ba;
        QTest::newRow("hello-v1-raw-asked") << "hello world\n"_ba << v1 << "bafkreifjjcie6lypi6ny7amxnfftagclbuxndqonfipmb64f2km2devei4"_ba;
        QTest::newRow("empty-v1-dag-pb") << QByteArray() << v1DagPb << "bafybeif7ztnhq65lumvvtr4ekcwd2ifwgm3awq4zfr3srh462rwyinlb4y"_ba;
        QTest::newRow("hello-v1-dag-pb") << "hello world\n"_ba << v1DagPb << "bafybeicg2rebjoofv4kbyovkw7af3rpiitvnl6i7ckcywaq6xjcxnc2mby"_ba;
        QTest::newRow("hello-v0-raw-off") << "hello world\n"_ba << QStringList{u"--raw-leaves=false"_s}
                                          << "QmT78zSuBmuS4z925WZfrqQ1qHaJ56DQaTfyMUF7F8ff5o"_ba;
    }

    void rawLeaves()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, flags);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        writeFile(dir.filePath(u"file"_s), content);
        QCOMPARE(add(QStringList{dir.filePath(u"file"_s), u"--quieter"_s} + flags), expected + '\n');
    }

    // Version 0 nodes over raw leaves: the root of a file of a few chunks is the block that
    // version 1 makes, under its version 0 identifier.
    void rawLeavesUnderVersion0_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("two-chunks-one-byte") << qsizetype(262145);
        QTest::newRow("two-full-chunks") << qsizetype(524288);
    }

    void rawLeavesUnderVersion0()
    {
        QFETCH(qsizetype, size);
        QTemporaryDir dir;
        writeFile(dir.filePath(u"file"_s), shaStream(size));
        const QByteArray v0 = add({dir.filePath(u"file"_s), u"--quieter"_s, u"--raw-leaves"_s}).trimmed();
        const QByteArray v1 = add({dir.filePath(u"file"_s), u"--quieter"_s, u"--cid-version=1"_s}).trimmed();
        // No version was asked for, so this also pins version 0 as the default. Without it the two
        // blocks could match just because both adds made version 1.
        QVERIFY2(v0.startsWith("Qm"), v0.constData());
        const auto v0Block = m_node->run({u"block"_s, u"get"_s, QString::fromLatin1(v0)});
        const auto v1Block = m_node->run({u"block"_s, u"get"_s, QString::fromLatin1(v1)});
        QVERIFY2(v0Block.ok() && v1Block.ok(), QByteArray(v0Block.err + v1Block.err).constData());
        // Two empty outputs would pass the comparison below.
        QVERIFY(!v0Block.out.isEmpty());
        QCOMPARE(v0Block.out, v1Block.out);
    }

    void folders_data()
    {
        QTest::addColumn<Tree>("tree");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<QByteArray>("expected");
        const QStringList v0{u"--cid-version=0"_s}, v1{u"--cid-version=1"_s};
        QTest::newRow("site-v1") << site() << v1 << "bafybeididni4rfgliylksfb6j52h7nl4kmd2hznbxe6uiigfwlwmettufa"_ba;
        QTest::newRow("site-v0") << site() << v0 << "QmNQeTV3epb87EemCpX7dD2ne47UUNKKjfPkeRJvMQKnyq"_ba;
        // The same tree as "site-v1", but ".hidden" now counts, so the root differs.
        QTest::newRow("site-hidden-v1") << site() << QStringList{u"--cid-version=1"_s, u"--hidden"_s}
                                        << "bafybeic2wtaflekwgl6wszb35bz2wbu7qn7qvi4ie7g6pdwbs5ev4oc42q"_ba;
        const Tree planets{{u"mars.txt"_s, "Hello Mars!\n"}, {u"venus.txt"_s, "Hello Venus!\n"}};
        QTest::newRow("planets-v0") << planets << v0 << "QmWSgS32xQEcXMeqd3YPJLrNBLSdsfYCep2U7CFkyrjXwY"_ba;
        QTest::newRow("planets-v1") << planets << v1 << "bafybeih7e5dmkyk25up5vxug4q3hrg2fxbzf23dfrac2fns5h7z4aa7ioi"_ba;
        QTest::newRow("planets-v0-raw-leaves") << planets << QStringList{u"--raw-leaves"_s}
                                               << "QmfWfQfKCY5Ukv9peBbxM5vqWM9BzmqUSXvdCgjT2wsiBT"_ba;
        QTest::newRow("planets-v1-dag-pb-leaves") << planets << QStringList{u"--cid-version=1"_s, u"--raw-leaves=false"_s}
                                                  << "bafybeif5tuep5ap2d7zyhbktucey75aoacxufgt6i3v4gebmixyipnyp7y"_ba;
        const Tree moons{{u"jupiter/europa.txt"_s, "Hello Europa!\n"},
                         {u"saturn/titan.txt"_s, "Hello Titan!\n"},
                         {u"mercury.txt"_s, "hey youre no moon!\n"}};
        QTest::newRow("nested-v0") << moons << v0 << "QmVKvomp91nMih5j6hYBA8KjbiaYvEetU2Q7KvtZkLe9nQ"_ba;
        const Tree links{{u"foo/baz"_s, "some text\n"},
                         {u"bar/"_s, {}},
                         {u"@bar/baz"_s, "files/foo/baz"},
                         {u"@bad"_s, "files/does/not/exist"}};
        QTest::newRow("symlinks-v0") << links << v0 << "QmWdiHKoeSW8G1u7ATCgpx4yMoUhYaJBQGkyPLkS9goYZ8"_ba;
        QTest::newRow("symlinks-v1") << links << v1 << "bafybeibyhlx64cklod6isy3h7tsmr4qvam3ae3b74n3hfes5bythjrwyua"_ba;
        // A folder's node holds the names of its entries, so a name decoded or normalised on the
        // way would change the root.
        QTest::newRow("percent-and-unicode-name")
            << Tree{{u"Portugal%2C+Espa\u00f1a=Peninsula Ib\u00e9rica.txt"_s, "hello from a percent encoded filename\n"}} << v1
            << "bafybeig675grnxcmshiuzdaz2xalm6ef4thxxds6o6ypakpghm5kghpc34"_ba;
        QTest::newRow("empty-folder") << Tree{} << v1 << "bafybeiczsscdsbs7ffqz55asqdf3smv6klcw3gofszvwlyarci47bgf354"_ba;
        QTest::newRow("2000-files-bytewise-order") << numberedFiles(2000, u"file"_s, 0, true) << v0
                                                   << "QmavrTrQG4VhoJmantURAYuw3bowq3E2WcvP36NRQDAC1N"_ba;
        // One file more turns the plain folder into a sharded one. Each entry has a 6-byte name
        // ("f00001") and a 36-byte binary identifier, 42 bytes together: 6241 entries make 262122
        // and 6242 make 262164, on either side of 262144 (256 KiB).
        QTest::newRow("below-sharding") << numberedFiles(6241, u"f"_s, 5, false) << v1
                                        << "bafybeiggsh75suzlyy6qxkr37qputlwnczctlbqfbckup3eajd4l3wuqxy"_ba;
        QTest::newRow("sharded") << numberedFiles(6242, u"f"_s, 5, false) << v1
                                 << "bafybeif6mipo6qepwfvsqnumy4l5v2dgnk5klgybaea773latxfbqc37km"_ba;
    }

    void folders()
    {
        QFETCH(Tree, tree);
        QFETCH(QStringList, flags);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString root = dir.filePath(u"files"_s);
        // Needed for the "empty-folder" row, whose tree makes nothing, so there would be no folder
        // to add.
        QDir().mkpath(root);
        makeTree(root, tree);
        QCOMPARE(add(QStringList{u"-r"_s, root, u"--quieter"_s} + flags), expected + '\n');
    }

    void progressLines()
    {
        QTemporaryDir dir;
        makeTree(dir.filePath(u"planets"_s), {{u"mars.txt"_s, "Hello Mars!\n"}, {u"venus.txt"_s, "Hello Venus!\n"}});
        // Names start at the last part of the argument, so the temporary path does not show. The
        // last line carries the root that "planets-v0" expects.
        QCOMPARE(add({u"-r"_s, dir.filePath(u"planets"_s)}),
                 "added QmPrrHqJzto9m7SyiRzarwkqPcCSsKR2EB1AyqJfe8L8tN planets/mars.txt\n"
                 "added QmU5kp3BH3B8tnWUU2Pikdb2maksBNkb92FHRr56hyghh4 planets/venus.txt\n"
                 "added QmWSgS32xQEcXMeqd3YPJLrNBLSdsfYCep2U7CFkyrjXwY planets\n"_ba);
    }

    // Every folder gets its line, after all the files, from the innermost out; a trailing slash
    // on the argument changes no name.
    void progressLinesOfNestedFolders()
    {
        QTemporaryDir dir;
        makeTree(dir.filePath(u"moons"_s), {{u"jupiter/europa.txt"_s, "Hello Europa!\n"},
                                            {u"saturn/titan.txt"_s, "Hello Titan!\n"},
                                            {u"mercury.txt"_s, "hey youre no moon!\n"}});
        QCOMPARE(add({u"-r"_s, dir.filePath(u"moons/"_s)}),
                 "added Qmbjg7zWdqdMaK2BucPncJQDxiALExph5k3NkQv5RHpccu moons/jupiter/europa.txt\n"
                 "added QmUJjVtnN8YEeYcS8VmUeWffTWhnMQAkk5DzZdKnPhqUdK moons/mercury.txt\n"
                 "added QmZzppb9WHn552rmRqpPfgU5FEiHH6gDwi3MrB9cTdPwdb moons/saturn/titan.txt\n"
                 "added QmS5mZddhFPLWFX3w6FzAy9QxyYkaxvUpsWCtZ3r7jub9J moons/jupiter\n"
                 "added QmaMagZT4rTE7Nonw8KGSK4oe1bh533yhZrCo1HihSG8FK moons/saturn\n"
                 "added QmVKvomp91nMih5j6hYBA8KjbiaYvEetU2Q7KvtZkLe9nQ moons\n"_ba);
    }

    void errors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("message");
        // "DIR" stands for a temporary folder that errors() puts in, since its path is known only
        // when the row runs. The messages are parts of the error line, not the whole of it.
        QTest::newRow("missing-file") << QStringList{u"/nonexistent/file"_s} << "no such file or directory"_ba;
        QTest::newRow("folder-without-r") << QStringList{u"DIR"_s} << "use the '-r' flag"_ba;
        QTest::newRow("bad-version") << QStringList{u"DIR"_s, u"-r"_s, u"--cid-version=2"_s} << "unknown CID version"_ba;
        QTest::newRow("no-path") << QStringList{} << "argument \"path\" is required"_ba;
        QTest::newRow("unknown-option") << QStringList{u"DIR"_s, u"--bogus"_s} << "unknown option \"bogus\""_ba;
        QTest::newRow("raw-leaves-not-bool") << QStringList{u"DIR"_s, u"-r"_s, u"--raw-leaves=maybe"_s} << "to type bool"_ba;
    }

    void errors()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        args.replaceInStrings(u"DIR"_s, dir.path());
        // Not through add(), which would log the expected failure as a warning and drop the exit
        // code.
        const auto result = m_node->run(QStringList{u"add"_s} + args);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.startsWith("Error: ") && result.err.contains(message), result.err.constData());
        QVERIFY(result.out.isEmpty());
    }

    // Several adds at once, sharing blocks, the first on a new repository: every one finishes
    // with its identifier, and every pin survives the concurrent updates of the pin list.
    void parallelAddsShareTheRepository()
    {
        const NodeFixture node(false);
        QVERIFY2(node.isReady(), qPrintable(node.errorString()));
        QTemporaryDir dir;
        // Two full chunks and 75712 bytes: three leaves and a root that all six processes store at
        // the same time. The digit in "own.txt" keeps the six folder roots apart.
        const QByteArray shared = shaStream(600000);
        std::vector<std::unique_ptr<QProcess>> adds;
        for (int i = 0; i < 6; ++i) {
            const QString folder = dir.filePath(u"f%1"_s.arg(i));
            makeTree(folder, {{u"shared.bin"_s, shared}, {u"own.txt"_s, QByteArray::number(i)}});
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(node.environment());
            // Returns without waiting for the process to end. The waits come in a loop of their
            // own, else the adds would run one after the other.
            process->start(NodeFixture::executablePath(), {u"add"_s, u"-r"_s, folder, u"--cid-version=1"_s, u"--quieter"_s});
            adds.push_back(std::move(process));
        }
        QSet<QByteArray> roots;
        for (auto &process : adds) {
            QVERIFY(process->waitForFinished(60000));
            QVERIFY2(process->exitCode() == 0, process->readAllStandardError().constData());
            roots.insert(process->readAllStandardOutput().trimmed());
        }
        // Equal roots would fall together in the set, so six entries mean six different answers.
        QCOMPARE(roots.size(), 6);
        // Removing a pin fails when it is not there, so a pin lost while another process rewrote
        // the list shows here.
        for (const QByteArray &root : roots)
            QVERIFY2(node.run({u"pin"_s, u"rm"_s, QString::fromLatin1(root)}).ok(), root.constData());
    }

    void addedContentIsPinned()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath(u"f"_s), "pin me\n");
        const QByteArray cid = add({dir.filePath(u"f"_s), u"--quieter"_s, u"--cid-version=0"_s, u"--pin"_s}).trimmed();
        // No other test adds this content, so the pin can come only from the add above. The second
        // removal must fail, which shows that the first one really took the pin away.
        const auto removed = m_node->run({u"pin"_s, u"rm"_s, QString::fromLatin1(cid)});
        QCOMPARE(removed.out, "unpinned " + cid + '\n');
        QCOMPARE(m_node->run({u"pin"_s, u"rm"_s, QString::fromLatin1(cid)}).err,
                 "Error: not pinned or pinned indirectly\n"_ba);
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAdd)
#include "tst_add.moc"
