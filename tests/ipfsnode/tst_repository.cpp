// The node's command line over a damaged repository: broken blocks, pin lists, key files and
// records, special files in their place, and name lifetimes that would write a broken record.

#include "nodefixture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile::remove(path);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QStringList filesBelow(const QString &folder, QDir::Filters filters = QDir::Files)
{
    QStringList out;
    QDirIterator it(folder, filters, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(it.next());
    out.sort();
    return out;
}

} // namespace

class TestRepository : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<NodeFixture> m_node;
    QTemporaryDir m_dir;
    int m_files = 0;

    NodeFixture::RunResult run(const QStringList &args) { return m_node->run(args, 15000); }

    QString newFile(const QByteArray &content)
    {
        const QString path = m_dir.filePath(u"file%1.txt"_s.arg(++m_files));
        return writeFile(path, content) ? path : QString();
    }

    QByteArray add(const QByteArray &content)
    {
        return run({u"add"_s, u"--quieter"_s, u"--cid-version=1"_s, newFile(content)}).out.trimmed();
    }

    QString repo(const QString &name) const { return m_node->repoPath() + u'/' + name; }

private Q_SLOTS:
    void init()
    {
        m_node = std::make_unique<NodeFixture>(false);
        QVERIFY2(m_node->isReady(), qPrintable(m_node->errorString()));
    }

    void cleanup() { m_node.reset(); }

    void damagedBlockIsRepairedByAdd()
    {
        const QByteArray content = "a block that will be damaged on disk\n";
        const QByteArray cid = add(content);
        const QStringList blocks = filesBelow(repo(u"blocks"_s));
        QString damaged;
        for (const QString &path : blocks)
            if (readFile(path) == content)
                damaged = path;
        QVERIFY(!damaged.isEmpty());
        QVERIFY(writeFile(damaged, "a block that will be damaged on DISK\n"));

        const auto verify = run({u"repo"_s, u"verify"_s});
        QCOMPARE(verify.exitCode, 1);
        QVERIFY2(verify.out.contains(QByteArray("block " + cid + " was corrupt")), verify.out.constData());
        QCOMPARE(verify.err, "Error: verify complete, some blocks were corrupt\n"_ba);

        QCOMPARE(add(content), cid);
        QCOMPARE(readFile(damaged), content);
        const auto again = run({u"repo"_s, u"verify"_s});
        QVERIFY2(again.ok(), again.err.constData());
        QVERIFY(again.out.contains("verify complete, all blocks validated."));
    }

    // Each file the node moves into place (block, pin list, key, name record) is on disk
    // before it takes its name, so a crash leaves the old file or the whole new one. The blocks
    // of an add are synced together: one sync of the store after the last of them is written,
    // before they are named, and one after, before the pin list is written.
    void filesAreSyncedBeforeTheirRename()
    {
        const QString strace = QStandardPaths::findExecutable(u"strace"_s);
        if (strace.isEmpty())
            QSKIP("strace is not installed");
        const QString big = newFile(QByteArray(300000, 'x'));
        const QByteArray cid = add("published\n");
        const QList<QStringList> commands = {{u"add"_s, u"--quieter"_s, big},
                                             {u"key"_s, u"gen"_s, u"synced"_s},
                                             {u"name"_s, u"publish"_s, u"--key=synced"_s, QString::fromLatin1(cid)}};
        for (const QStringList &command : commands) {
            const QString log = m_dir.filePath(u"strace.log"_s);
            QProcess process;
            QProcessEnvironment environment = m_node->environment();
            // LeakSanitizer cannot run under a tracer; the sanitizer build would fail on it.
            environment.insert(u"ASAN_OPTIONS"_s, environment.value(u"ASAN_OPTIONS"_s) + u":detect_leaks=0"_s);
            process.setProcessEnvironment(environment);
            process.start(strace, QStringList{u"-f"_s, u"-qq"_s, u"-e"_s,
                                              u"trace=openat,fsync,fdatasync,syncfs,rename,renameat,renameat2,link,linkat"_s,
                                              u"-o"_s, log, NodeFixture::executablePath()} + command);
            QVERIFY(process.waitForFinished(30000));
            if (process.exitCode() != 0 && readFile(log).isEmpty())
                QSKIP("strace cannot trace here");
            QCOMPARE(process.exitCode(), 0);
            // In each thread, a file is synced ("<pid> fdatasync(5) = 0") before it is linked or
            // renamed into place; the temporary link of a synced file may come between. A block
            // file made ("openat(..., "<folder>/.put-...", O_WRONLY|O_CREAT...") before the last
            // sync of the whole store ("syncfs(3)") may be renamed by any thread, if another
            // such sync follows before anything else is.
            const auto firstQuoted = [](const QByteArray &line) {
                const qsizetype start = line.indexOf('"') + 1;
                return line.mid(start, line.indexOf('"', start) - start);
            };
            QHash<QByteArray, bool> synced;
            QHash<QByteArray, qsizetype> made;
            qsizetype lastStoreSync = -1;
            QByteArray namedSinceSync;
            int moves = 0;
            const QList<QByteArray> lines = readFile(log).split('\n');
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const QByteArray &line = lines[i];
                const QList<QByteArray> words = line.simplified().split(' ');
                const QByteArray call = words.value(1).left(words.value(1).indexOf('('));
                if (call == "openat" && line.contains("O_CREAT")) {
                    made.insert(firstQuoted(line), i);
                } else if (call == "fsync" || call == "fdatasync") {
                    synced[words[0]] = true;
                } else if (call == "syncfs") {
                    lastStoreSync = i;
                    namedSinceSync.clear();
                } else if (call.startsWith("rename") || call.startsWith("link")) {
                    ++moves;
                    const QByteArray from = firstQuoted(line);
                    if (from.contains("/blocks/") && made.value(from, lines.size()) < lastStoreSync) {
                        namedSinceSync = line;
                        continue;
                    }
                    QVERIFY2(namedSinceSync.isEmpty(), namedSinceSync.constData());
                    QVERIFY2(synced.value(words[0]), line.constData());
                    if (call.startsWith("rename"))
                        synced[words[0]] = false;
                }
            }
            QVERIFY2(namedSinceSync.isEmpty(), namedSinceSync.constData());
            QVERIFY(moves > 0);
        }
    }

    void damagedPinListIsNeverReplaced()
    {
        QList<QByteArray> cids;
        for (int i = 0; i < 5; ++i)
            cids.append(add("pinned " + QByteArray::number(i) + '\n'));
        const QByteArray pins = readFile(repo(u"pins.json"_s));
        for (const QByteArray &cid : cids)
            QVERIFY(pins.contains(cid));
        const QByteArray truncated = pins.left(pins.size() / 2);
        QVERIFY(writeFile(repo(u"pins.json"_s), truncated));

        for (const QStringList &args : {QStringList{u"pin"_s, u"add"_s, QString::fromLatin1(cids[0])},
                                        QStringList{u"pin"_s, u"rm"_s, QString::fromLatin1(cids[1])},
                                        QStringList{u"add"_s, u"--quieter"_s, newFile("one more\n")}}) {
            const auto result = run(args);
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.err.contains("pin list") && result.err.contains("damaged"), result.err.constData());
        }
        QCOMPARE(readFile(repo(u"pins.json"_s)), truncated);
    }

    void corruptKeyFileIsLeftOut()
    {
        for (const QString &name : {u"alpha"_s, u"beta"_s, u"gamma"_s})
            QVERIFY(run({u"key"_s, u"gen"_s, name}).ok());
        QString betaFile;
        for (const QString &path : filesBelow(repo(u"keystore"_s)))
            if (path.endsWith(u"/key_mjsxiyi"_s))
                betaFile = path;
        QVERIFY(!betaFile.isEmpty());
        QVERIFY(writeFile(betaFile, "not a key"));

        const auto listed = run({u"key"_s, u"list"_s});
        QVERIFY2(listed.ok(), listed.err.constData());
        QCOMPARE(listed.out, "self\nalpha\ngamma\n"_ba);
        QVERIFY2(listed.err.contains("'beta'"), listed.err.constData());

        const auto removed = run({u"key"_s, u"rm"_s, u"beta"_s});
        QVERIFY2(removed.ok(), removed.err.constData());
        QCOMPARE(removed.out, "beta\n"_ba);
        const auto after = run({u"key"_s, u"list"_s});
        QCOMPARE(after.out, "self\nalpha\ngamma\n"_ba);
        QCOMPARE(after.err, QByteArray());
    }

    void specialFilesAreRefused_data()
    {
        QTest::addColumn<QString>("file"); // relative to the repository; "KEY" the key file
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("pin-list") << u"pins.json"_s << QStringList{u"pin"_s, u"add"_s, u"CID"_s} << 1;
        QTest::newRow("config") << u"config"_s << QStringList{u"key"_s, u"list"_s} << 1;
        QTest::newRow("key-file") << u"KEY"_s << QStringList{u"key"_s, u"list"_s} << 0;
        QTest::newRow("name-record") << u"NAME"_s << QStringList{u"name"_s, u"resolve"_s, u"NAMEID"_s} << 1;
        QTest::newRow("block") << u"BLOCK"_s << QStringList{u"repo"_s, u"verify"_s} << 1;
    }

    void specialFilesAreRefused()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, command);
        QFETCH(int, exitCode);
        const QByteArray cid = add("content\n");
        const QByteArray name = run({u"key"_s, u"gen"_s, u"site"_s}).out.trimmed();
        QVERIFY(run({u"name"_s, u"publish"_s, u"--key=site"_s, QString::fromLatin1(cid)}).ok());
        QStringList paths{repo(file)};
        if (file == u"KEY"_s)
            paths = filesBelow(repo(u"keystore"_s));
        else if (file == u"NAME"_s)
            paths = filesBelow(repo(u"names"_s));
        else if (file == u"BLOCK"_s)
            paths = filesBelow(repo(u"blocks"_s));
        for (const QString &path : paths) {
            QVERIFY(QFile::remove(path));
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        command.replaceInStrings(u"NAMEID"_s, QString::fromLatin1(name));
        command.replaceInStrings(u"CID"_s, QString::fromLatin1(cid));
        const auto result = m_node->run(command, 10000);
        QVERIFY2(result.err != "timed out", "the command waited on the special file");
        QCOMPARE(result.exitCode, exitCode);
    }

    // What an add cut short leaves in the store (its unnamed blocks when it was killed while
    // writing) is removed, by `repo gc` or when the daemon starts, down to exactly the files
    // there were before; the pinned site stays whole. What a whole add left unpinned (as what
    // the node fetched) is removed by `repo gc` only: a start of the daemon keeps it.
    void cutAddIsCollected_data()
    {
        QTest::addColumn<bool>("killed"); // else a whole add, unpinned
        QTest::addColumn<bool>("byDaemon");
        QTest::newRow("killed-repo-gc") << true << false;
        QTest::newRow("killed-daemon-start") << true << true;
        QTest::newRow("unpinned-repo-gc") << false << false;
        QTest::newRow("unpinned-daemon-start") << false << true;
    }

    void cutAddIsCollected()
    {
        QFETCH(bool, killed);
        QFETCH(bool, byDaemon);
        const QByteArray kept = add("a pinned post\n");
        // A loose block, as one the node fetched for a reader, stays through a start.
        if (byDaemon)
            QVERIFY(run({u"add"_s, u"--quieter"_s, u"--pin=false"_s, newFile("loose\n")}).ok());
        const QString store = repo(u"blocks"_s);
        const auto everything = QDir::Files | QDir::Hidden | QDir::System;
        const QStringList before = filesBelow(store, everything);
        const QString video = m_dir.filePath(u"video"_s);
        QVERIFY(QDir().mkpath(video));
        QFile random(u"/dev/urandom"_s);
        QVERIFY(random.open(QIODevice::ReadOnly));
        for (int i = 0; i < 48; ++i)
            QVERIFY(writeFile(video + u"/part%1.bin"_s.arg(i), random.read(1 << 20)));

        const auto stored = [&] {
            qint64 bytes = 0;
            for (const QString &path : filesBelow(store, everything))
                bytes += QFileInfo(path).size();
            return bytes;
        };
        if (killed) {
            QProcess adding;
            adding.setProcessEnvironment(m_node->environment());
            adding.start(NodeFixture::executablePath(), {u"add"_s, u"-r"_s, u"--quieter"_s, video});
            QVERIFY(adding.waitForStarted());
            QVERIFY(QTest::qWaitFor([&] { return stored() > 8 << 20 || adding.state() != QProcess::Running; }, 30000));
            ::kill(pid_t(adding.processId()), SIGKILL);
            QVERIFY(adding.waitForFinished());
        } else {
            QVERIFY(run({u"add"_s, u"-r"_s, u"--quieter"_s, u"--pin=false"_s, video}).ok());
        }
        QVERIFY2(stored() > 8 << 20, qPrintable(QString::number(stored())));
        const QStringList added = filesBelow(store, everything);

        if (byDaemon) {
            QVERIFY2(m_node->startDaemon(), qPrintable(m_node->errorString()));
            if (!killed) {
                QTest::qWait(1500); // what the start would have removed by then
                QCOMPARE(filesBelow(store, everything), added);
                return;
            }
            QVERIFY(QTest::qWaitFor([&] { return filesBelow(store, everything) == before; }, 20000));
        } else {
            const auto collected = run({u"repo"_s, u"gc"_s});
            QVERIFY2(collected.ok(), collected.err.constData());
            // Named blocks are listed: four chunks and a root per file, and the folder.
            QCOMPARE(collected.out.count("removed "), killed ? 0 : 48 * 5 + 1);
        }
        QCOMPARE(filesBelow(store, everything), before);
        QCOMPARE(run({u"cat"_s, QString::fromLatin1(kept)}).out, "a pinned post\n"_ba);
        QVERIFY(run({u"repo"_s, u"verify"_s}).ok());
    }

    // The running node forgets what it announced of blocks it no longer holds, and never writes
    // its list through a symlink in its place: the link's target outside stays as it was.
    void providedListKeepsToHeldBlocks_data()
    {
        QTest::addColumn<bool>("symlink");
        QTest::newRow("file") << false;
        QTest::newRow("symlink") << true;
    }

    void providedListKeepsToHeldBlocks()
    {
        QFETCH(bool, symlink);
        QVERIFY(!add("a block the node holds\n").isEmpty());
        const auto multihash = [](const QByteArray &block) -> QByteArray {
            return "\x12\x20"_ba + QCryptographicHash::hash(block, QCryptographicHash::Sha256);
        };
        const QByteArray held = multihash("a block the node holds\n"), gone = multihash("a block removed since");
        QByteArray list = "vorlet-provided-1\n";
        for (const QByteArray &entry : {held, gone}) {
            list += char(entry.size()) + entry;
            list += QByteArray::fromHex(QByteArray::number(QDateTime::currentSecsSinceEpoch(), 16).rightJustified(16, '0'));
        }
        const QString provided = repo(u"provided"_s), outside = m_dir.filePath(u"outside-provided"_s);
        QVERIFY(writeFile(symlink ? outside : provided, list));
        if (symlink)
            QVERIFY(QFile::link(outside, provided));

        QVERIFY2(m_node->startDaemon(), qPrintable(m_node->errorString()));
        if (symlink) {
            // The list changed (the removed block left it), and its write was refused.
            QByteArray errors;
            QVERIFY(QTest::qWaitFor([&] {
                errors += m_node->daemonProcess()->readAllStandardError();
                return errors.contains("provided - a symlink");
            }, 15000));
            QVERIFY(QFileInfo(provided).isSymLink());
            QCOMPARE(readFile(outside), list);
        } else {
            QVERIFY(QTest::qWaitFor([&] { return !readFile(provided).contains(gone); }, 15000));
            QVERIFY(readFile(provided).contains(held));
        }
    }

    // A lifetime or TTL the record cannot carry is refused, and the working record stays.
    void badLifetimesKeepTheRecord_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("lifetime-overflows-duration") << u"--lifetime=3000000h"_s;
        QTest::newRow("lifetime-past-the-largest") << u"--lifetime=2562047h47m16.854775808s"_s;
        QTest::newRow("lifetime-under-a-second") << u"--lifetime=999ms"_s;
        QTest::newRow("lifetime-zero") << u"--lifetime=0s"_s;
        QTest::newRow("lifetime-negative") << u"--lifetime=-1h"_s;
        QTest::newRow("ttl-negative") << u"--ttl=-1m"_s;
        QTest::newRow("ttl-overflows") << u"--ttl=3000000h"_s;
    }

    void badLifetimesKeepTheRecord()
    {
        QFETCH(QString, option);
        const QByteArray cid = add("the working record\n");
        const QByteArray name = run({u"key"_s, u"gen"_s, u"site"_s}).out.trimmed();
        QVERIFY(run({u"name"_s, u"publish"_s, u"--key=site"_s, QString::fromLatin1(cid)}).ok());
        QList<QByteArray> before;
        for (const QString &path : filesBelow(repo(u"names"_s)))
            before.append(readFile(path));

        const QByteArray other = add("a record that must not replace it\n");
        const auto published = run({u"name"_s, u"publish"_s, u"--key=site"_s, option, QString::fromLatin1(other)});
        QCOMPARE(published.exitCode, 1);
        QVERIFY(!published.out.contains("Published"));
        QList<QByteArray> after;
        for (const QString &path : filesBelow(repo(u"names"_s)))
            after.append(readFile(path));
        QCOMPARE(after, before);
        QCOMPARE(run({u"name"_s, u"resolve"_s, QString::fromLatin1(name)}).out, "/ipfs/" + cid + '\n');
    }
};

QTEST_GUILESS_MAIN(TestRepository)
#include "tst_repository.moc"
