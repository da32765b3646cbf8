// Generates a library of 100 sites with 100 articles each in a temporary folder, loads it into
// the site and article models on one thread, and compares the time with python3 parsing the same
// files with its json module: paired runs, one of each side per round, and the medians of their
// wall and CPU times. Then the models are loaded with one site per worker thread as the store
// does, and the peak memory of both sides is printed. Last the central store loads the same
// library as the application does, and what its GUI thread spends meanwhile is printed: its CPU
// time and the longest time it could not handle events (a frame is 16 ms).
// VORLET_BENCH_KEEP=1 keeps the folder; --library reads one kept before (its ".../Vorlet/My"
// folder) instead of generating one.
//
//   bench_model_library [sites] [articles per site] [--runs R] [--library DIR]   (5 runs by default)

#include "../takeoption.h"
#include "../../tests/store/librarystoreservices.h" // the library's own loaders, as the store tests use them
#include "../median.h"

#include <model/jsoncoder.h>
#include <model/urlutils.h>
#include <platform/jsonsettings.h>
#include <store/vorletstore.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>
#include <ctime>
#include <optional>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

static const char pythonParse[] = R"(
import json, os, sys, time
root = sys.argv[1]
start = time.perf_counter()
cpu = time.process_time()
count = 0
for site in sorted(os.listdir(root)):
    base = os.path.join(root, site)
    with open(os.path.join(base, 'vorlet.json'), 'rb') as f:
        json.load(f)
    articles = os.path.join(base, 'Articles')
    for name in sorted(os.listdir(articles)):
        if name.endswith('.json'):
            with open(os.path.join(articles, name), 'rb') as f:
                json.load(f)
                count += 1
elapsed = time.perf_counter() - start
cpu = time.process_time() - cpu
peak = 0
with open('/proc/self/status') as status:
    for line in status:
        if line.startswith('VmHWM:'):
            peak = int(line.split()[1])
print(f"{elapsed * 1000:.3f} {cpu * 1000:.3f} {count} {peak}")
)";

// The peak resident memory of this process in KiB (VmHWM).
static qint64 peakMemoryKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct PythonRun
{
    double wallMs = 0;
    double cpuMs = 0;
    qsizetype articles = 0;
    qint64 peakKiB = 0;
};

static std::optional<PythonRun> runPython(const QString &root)
{
    QProcess python;
    python.start(u"python3"_s, {u"-c"_s, QString::fromLatin1(pythonParse), root});
    if (!python.waitForFinished(300'000) || python.exitCode() != 0)
        return std::nullopt;
    const QStringList fields = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(u' ');
    if (fields.size() != 4)
        return std::nullopt;
    return PythonRun{fields[0].toDouble(), fields[1].toDouble(), fields[2].toLongLong(), fields[3].toLongLong()};
}

static QString ms(double value)
{
    return QString::number(value, 'f', 1) + u" ms"_s;
}

static QString paragraph(int seed)
{
    QString text;
    for (int i = 0; i < 40; ++i)
        text += u"word"_s + QString::number((seed * 31 + i) % 997) + u' ';
    return text;
}

static bool generate(const QString &root, int sites, int articles)
{
    for (int s = 0; s < sites; ++s) {
        MyVorletRecord site = newMyVorletRecord(QUuid::createUuid(), u"Site "_s + QString::number(s),
                                                paragraph(s), u"k51qzi5uqu5d"_s + QString::number(s),
                                                JSONCoder::dateFromReferenceSeconds(725760000.5 + s),
                                                JSONCoder::dateFromReferenceSeconds(725860000.25 + s),
                                                std::nullopt, u"Journal"_s);
        site.tags = StringMap{{u"travel"_s, u"Travel"_s}, {u"food"_s, u"Food"_s}};
        const QString base = root + u'/' + JSONCoder::encodeUuid(site.id);
        if (!QDir().mkpath(base + u"/Articles"_s) || !QDir().mkpath(base + u"/Drafts"_s)
            || !saveMyVorletRecord(site, base + u"/vorlet.json"_s))
            return false;
        for (int a = 0; a < articles; ++a) {
            MyArticleRecord record;
            record.article.id = QUuid::createUuid();
            record.article.title = u"Article "_s + QString::number(a);
            for (int p = 0; p < 8; ++p)
                record.article.content += paragraph(a + p) + u"\n\n"_s;
            record.article.created = JSONCoder::dateFromReferenceSeconds(725900000.125 + a);
            record.article.attachments = QStringList{u"photo.jpg"_s, u"notes.pdf"_s};
            record.own.link = u'/' + JSONCoder::encodeUuid(record.article.id) + u'/';
            record.own.slug = u"article-"_s + QString::number(a);
            record.own.summary = paragraph(a).left(120);
            record.own.tags = StringMap{{u"travel"_s, u"Travel"_s}};
            record.own.cids = StringMap{{u"photo.jpg"_s, u"QmPhoto"_s + QString::number(a)}};
            const QString path = base + u"/Articles/"_s + JSONCoder::encodeUuid(record.article.id) + u".json"_s;
            if (!saveMyArticleRecord(record, path))
                return false;
        }
    }
    return true;
}

struct SiteFiles
{
    std::optional<MyVorletRecord> site;
    QList<MyArticleRecord> articles;
};

// Reads and decodes one site folder: values only, so it runs on any thread.
static SiteFiles readSite(const QString &base)
{
    SiteFiles files;
    const Vorlet::Result<MyVorletRecord> record = loadMyVorletRecord(base + u"/vorlet.json"_s);
    if (!record)
        return files;
    files.site = *record;
    const QDir articleFolder(base + u"/Articles"_s);
    for (const QString &name : articleFolder.entryList({u"*.json"_s}, QDir::Files, QDir::Name)) {
        Vorlet::Result<MyArticleRecord> article = loadMyArticleRecord(articleFolder.filePath(name));
        if (article)
            files.articles.append(std::move(*article));
    }
    return files;
}

// Loads every site and its articles into models, as the store does at start: the files are
// read and decoded on worker threads (one site each), the models are made on this thread.
static qsizetype load(const QString &root, QObject &owner, bool parallel)
{
    QStringList bases;
    for (const QString &folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        bases.append(root + u'/' + folder);
    QList<SiteFiles> read;
    if (parallel) {
        read = QtConcurrent::blockingMapped(bases, readSite);
    } else {
        for (const QString &base : bases)
            read.append(readSite(base));
    }
    qsizetype loaded = 0;
    for (SiteFiles &files : read) {
        if (!files.site)
            continue;
        auto *site = new MyVorletModel(std::move(*files.site), &owner);
        QList<MyArticleModel *> articles;
        articles.reserve(files.articles.size());
        for (MyArticleRecord &article : files.articles)
            articles.append(new MyArticleModel(std::move(article)));
        loaded += articles.size();
        site->setArticles(std::move(articles));
    }
    return loaded;
}


// CPU time this thread has used, in nanoseconds.
static qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The central store over the library at `libraryParent`/Vorlet, as the application starts it.
static void benchmarkStore(const QString &libraryParent, QTextStream &out)
{
    QSettings().setValue(QString::fromLatin1(URLUtils::libraryLocationKey), libraryParent);
    // A heartbeat on the GUI thread: the longest gap between its beats is the longest time the
    // thread could not handle events.
    QElapsedTimer sinceBeat;
    qint64 longestGapNs = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(1);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        longestGapNs = std::max(longestGapNs, sinceBeat.nsecsElapsed());
        sinceBeat.restart();
    });
    heartbeat.start();

    QElapsedTimer wall;
    wall.start();
    const qint64 cpuBefore = threadCpuNs();
    sinceBeat.start();
    Vorlet::Store::VorletStore store(StoreTest::libraryStoreServices());
    QEventLoop loop;
    QObject::connect(&store, &Vorlet::Store::VorletStore::loaded, &loop, &QEventLoop::quit);
    if (!store.isLoaded())
        loop.exec();
    longestGapNs = std::max(longestGapNs, sinceBeat.nsecsElapsed());
    const qint64 cpuNs = threadCpuNs() - cpuBefore;
    const double wallMs = double(wall.nsecsElapsed()) / 1e6;
    heartbeat.stop();

    qsizetype articles = 0;
    for (const MyVorletModel *site : store.myVorlets())
        articles += site->articles() ? site->articles()->size() : 0;
    out << "store:   " << QString::number(wallMs, 'f', 1) << " ms until " << store.myVorlets().size()
        << " sites with " << articles << " articles were in the store (" << QThread::idealThreadCount()
        << " threads); GUI thread: " << QString::number(double(cpuNs) / 1e6, 'f', 1)
        << " ms of CPU time, longest time without handling events "
        << QString::number(double(longestGapNs) / 1e6, 'f', 1) << " ms" << Qt::endl;
    QSettings().remove(QString::fromLatin1(URLUtils::libraryLocationKey));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // settings of its own, not the user's
    Vorlet::installSettingsFormat();
    QStringList arguments = app.arguments().mid(1);
    const auto option = [&arguments](const QString &name) { return takeOption(arguments, name); };
    const QString runsOption = option(u"--runs"_s);
    const int runs = runsOption.isEmpty() ? 5 : qMax(1, runsOption.toInt());
    const QString library = option(u"--library"_s);
    const int sites = arguments.size() > 0 ? arguments[0].toInt() : 100;
    const int articles = arguments.size() > 1 ? arguments[1].toInt() : 100;
    QTextStream out(stdout);

    QTemporaryDir dir;
    dir.setAutoRemove(!qEnvironmentVariableIsSet("VORLET_BENCH_KEEP"));
    const QString root = library.isEmpty() ? dir.filePath(u"Vorlet/My"_s) : QDir(library).absolutePath();
    if (library.isEmpty()) {
        out << "Generating " << sites << " sites x " << articles << " articles in " << root << "..." << Qt::endl;
        if (!generate(root, sites, articles)) {
            out << "Could not write the library." << Qt::endl;
            return 1;
        }
    }

    const qint64 before = peakMemoryKiB();
    // Warms the file cache for both sides, and this process's allocator for the models.
    if (!runPython(root)) {
        out << "python3 failed." << Qt::endl;
        return 1;
    }
    {
        QObject owner;
        load(root, owner, false);
    }

    QList<double> oursWall, oursCpu, pythonWall, pythonCpu, ratios;
    qsizetype loaded = 0;
    PythonRun python;
    for (int run = 0; run < runs; ++run) {
        QObject owner;
        QElapsedTimer timer;
        const qint64 cpuBefore = threadCpuNs();
        timer.start();
        loaded = load(root, owner, false);
        oursWall.append(double(timer.nsecsElapsed()) / 1e6);
        oursCpu.append(double(threadCpuNs() - cpuBefore) / 1e6);
        const std::optional<PythonRun> theirs = runPython(root);
        if (!theirs) {
            out << "python3 failed." << Qt::endl;
            return 1;
        }
        python = *theirs;
        pythonWall.append(theirs->wallMs);
        pythonCpu.append(theirs->cpuMs);
        ratios.append(theirs->wallMs / qMax(oursWall.last(), 0.001));
    }
    const double ours = median(oursWall);
    const double theirs = median(pythonWall);
    out << runs << " paired runs, medians; " << loaded << " articles (python3: " << python.articles << ")" << Qt::endl;
    out << "models, one thread: " << ms(ours) << " (CPU " << ms(median(oursCpu)) << ")" << Qt::endl;
    out << "python3 json:       " << ms(theirs) << " (CPU " << ms(median(pythonCpu)) << "), parse only" << Qt::endl;
    out << "one thread: " << (ours <= theirs ? "faster than python3 by " : "slower than python3 by ")
        << QString::number(ours <= theirs ? theirs / qMax(ours, 0.001) : ours / qMax(theirs, 0.001), 'f', 2)
        << "x (python3 / ours: " << QString::number(theirs / qMax(ours, 0.001), 'f', 2)
        << "; median of the pairs " << QString::number(median(ratios), 'f', 2) << ")" << Qt::endl;

    QList<double> parallelWall;
    for (int run = 0; run < runs; ++run) {
        QObject owner;
        QElapsedTimer timer;
        timer.start();
        load(root, owner, true);
        parallelWall.append(double(timer.nsecsElapsed()) / 1e6);
    }
    const qint64 after = peakMemoryKiB();
    const double parallel = median(parallelWall);
    out << "models, " << QThread::idealThreadCount() << " threads: " << ms(parallel) << ", "
        << QString::number(theirs / qMax(parallel, 0.001), 'f', 2) << "x python3; peak memory "
        << after / 1024 << " MiB (" << (after - before) / 1024 << " MiB more than before loading), python3 "
        << python.peakKiB / 1024 << " MiB" << Qt::endl;

    benchmarkStore(QDir::cleanPath(root + u"/../.."_s), out);
    return 0;
}
