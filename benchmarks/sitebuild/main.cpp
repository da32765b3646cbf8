// Rebuilds a site of N text articles twice (a first rebuild that also converts every article and
// writes its record, then a second over a built site) and runs Debian's hugo on the same Markdown
// with layouts a hugo user would write: the same lists (title and date, ten per page), tag pages,
// the tags page and a feed. Each run of either side is a child process of its own, so peak memory
// and wall time are each side's alone; logging is off while they are timed. Prints the medians and
// ranges of the runs (3 by default) with the machine's load, the ratios, the files each side wrote and, for two or more sizes, how each side grows
// and what each thousand more articles cost it.
//
//   bench_sitebuild [N ...] [--runs R] [--builds B] [--corpus DIR] [--disk | --tmpfs] [--no-hugo]
//
// --builds B rebuilds B times in each run (2 by default; the first two are timed) and prints the
// resident memory a second after the first build and a second after the last.
//
// --corpus DIR reads DIR's Markdown files (front matter with title, date and tags) into the
// site and gives hugo the same files unchanged. Both sides run on the disk (the temporary
// folder) and then in memory (/dev/shm), which shows the disk's share; --disk or --tmpfs runs
// only the one.

#include "../median.h"
#include "../sitecorpus.h"

#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <platform/jsonsettings.h>
#include <platform/releaselater.h>
#include <sitebuild/sitebuildhooks.h>
#include <sitebuild/sitefiles.h>
#include <sitebuild/siterebuild.h>
#include <templatestore/templatestore.h>

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;

// --- the child that runs one pair of rebuilds -------------------------------------------------

// The process's resident memory in MiB.
static double residentMiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// What the builds handed to the shared pool to free is freed, and the process quiet a while.
static void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThreadPool::globalInstance()->waitForDone();
}

static int runVorlet(const QString &work, const QList<Post> &posts, int builds)
{
    Model::MyVorletModel &site = *makeBenchSite(work, posts);
    const QString library = work + u"/library/Vorlet"_s;
    // The application loads its templates (and installs the built-in ones in a new library) at
    // its launch, before any rebuild: that is not the rebuild's time.
    (void)Render::TemplateStore::shared();
    Render::SiteBuildHooks hooks;
    hooks.templateNamed = [](const QString &name) { return Render::TemplateStore::shared().templateNamed(name); };
    hooks.updateStatus = {};
    hooks.notifyRebuilt = {};
    hooks.cids = [](const QString &) -> Result<QString> { return fail(ErrorCode::Node, u"no node"_s); };

    // The program's debug lines go to standard output (here /dev/null); its log is off.
    QLoggingCategory::setFilterRules(u"*.debug=false\n*.info=false"_s);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    double seconds[2] = {0, 0};
    double afterFirst = 0;
    for (double &elapsed : seconds) {
        QElapsedTimer clock;
        clock.start();
        const Result<Render::SiteRebuild::Summary> summary = QCoro::waitFor(Render::SiteRebuild::rebuild(site, hooks));
        elapsed = double(clock.nsecsElapsed()) / 1e9;
        if (!summary || summary->failed > 0) {
            std::fprintf(stderr, "rebuild failed: %s\n", summary ? "some articles" : qPrintable(summary.error().message));
            return 1;
        }
        if (&elapsed == &seconds[0] && builds > 2) {
            settle();
            afterFirst = residentMiB();
        }
    }
    // Further builds, untimed, for the memory they leave behind beside what the first left (the
    // posts' converted text, kept as the records keep it).
    for (int build = 2; build < builds; ++build) {
        if (const auto summary = QCoro::waitFor(Render::SiteRebuild::rebuild(site, hooks)); !summary || summary->failed > 0)
            return 1;
    }
    if (builds > 2)
        settle();
    const double after = builds > 2 ? residentMiB() : 0;
    const int files = countFiles(library + u"/Public"_s) + countFiles(library + u"/My"_s);
    writeText(work + u"/result"_s, u"%1 %2 %3 %4 %5"_s.arg(seconds[0], 0, 'f', 4).arg(seconds[1], 0, 'f', 4).arg(files)
                                       .arg(afterFirst, 0, 'f', 1).arg(after, 0, 'f', 1));
    std::fflush(nullptr);
    _exit(0); // the models and files are thrown away with the process
}

// --- the parent ---------------------------------------------------------------------------------


struct SizeResult
{
    int articles = 0;
    double first = 0;
    double second = 0;
    double hugo = 0;
};

int main(int argc, char **argv)
{
    // As the application sets its allocator up.
    keepLargeBlocksApart();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"VorletBench"_s);
    installSettingsFormat();

    QList<int> sizes;
    int runs = 3;
    bool runHugo = true;
    bool onDisk = true;
    bool inMemory = true;
    QString corpus;
    QString childFolder;
    int builds = 2;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--no-hugo"_s)
            runHugo = false;
        else if (argument == u"--tmpfs"_s)
            onDisk = false;
        else if (argument == u"--disk"_s)
            inMemory = false;
        else if (argument == u"--runs"_s && i + 1 < arguments.size())
            runs = qMax(1, arguments.at(++i).toInt());
        else if (argument == u"--corpus"_s && i + 1 < arguments.size())
            corpus = arguments.at(++i);
        else if (argument == u"--builds"_s && i + 1 < arguments.size())
            builds = qMax(2, arguments.at(++i).toInt());
        else if (argument == u"--child"_s && i + 1 < arguments.size())
            childFolder = arguments.at(++i);
        else if (argument.toInt() > 0)
            sizes.append(argument.toInt());
    }
    if (sizes.isEmpty())
        sizes.append(1000);

    if (!childFolder.isEmpty())
        return runVorlet(childFolder, corpus.isEmpty() ? generatedPosts(sizes.first()) : corpusPosts(corpus), builds);

    const QString hugo = QStandardPaths::findExecutable(u"hugo"_s);
    if (runHugo && hugo.isEmpty()) {
        std::printf("hugo: not installed, only this side runs\n");
        runHugo = false;
    }
    if (!corpus.isEmpty())
        sizes = {int(corpusPosts(corpus).size())};
    QList<std::pair<QString, QString>> places; // name, folder
    if (onDisk)
        places.append({u"disk"_s, QDir::tempPath()});
    if (inMemory && QFileInfo(u"/dev/shm"_s).isWritable())
        places.append({u"tmpfs"_s, u"/dev/shm"_s});
    const bool hugoWanted = runHugo;
    QList<std::pair<QString, SizeResult>> summary;
    for (const auto &[place, base] : std::as_const(places)) {
        runHugo = hugoWanted;
        std::printf("\n=== %s: working in %s, %d runs each, medians\n", qPrintable(place), qPrintable(base), runs);

        QList<SizeResult> results;
        // One folder for every size and run, removed at the end (see below).
        QTemporaryDir scratchRoot(base + u"/bench_sitebuild-XXXXXX"_s);
        for (const int size : std::as_const(sizes)) {
            const QDir scratch(scratchRoot.filePath(QString::number(size)));
            QDir().mkpath(scratch.path());
            const double loadBefore = loadAverage();
            QList<double> first, second, theirs, memoryBefore, memoryAfter;
            double ourPeak = 0, hugoPeak = 0;
            int ourFiles = 0, hugoFiles = 0;
            const QList<Post> posts = corpus.isEmpty() ? generatedPosts(size) : corpusPosts(corpus);
            const QString hugoSite = scratch.filePath(u"hugo"_s);
            if (runHugo)
                writeHugoSite(hugoSite, posts);
            for (int run = 0; run < runs; ++run) {
                // Paired: one run of each side, one after the other.
                const QString work = scratch.filePath(u"vorlet-%1"_s.arg(run));
                QStringList child{QCoreApplication::applicationFilePath(), QString::number(size), u"--child"_s, work,
                                  u"--builds"_s, QString::number(builds)};
                if (!corpus.isEmpty())
                    child << u"--corpus"_s << corpus;
                const ChildRun ours = runChild(child);
                QFile result(work + u"/result"_s);
                if (!ours.ok || !result.open(QIODevice::ReadOnly)) {
                    std::printf("vorlet: the rebuild failed\n");
                    return 1;
                }
                const QList<QByteArray> values = result.readAll().split(' ');
                first.append(values.value(0).toDouble());
                second.append(values.value(1).toDouble());
                ourFiles = values.value(2).toInt();
                memoryBefore.append(values.value(3).toDouble());
                memoryAfter.append(values.value(4).toDouble());
                ourPeak = qMax(ourPeak, ours.peakMiB);
                // Folders are removed only after the last run: a file system that has just freed
                // thousands of inodes makes new files slowly for a while, and neither side should
                // pay for the one before it.
                if (runHugo) {
                    const QString target = hugoSite + u"/public-%1"_s.arg(run);
                    const ChildRun run = runChild({hugo, u"--quiet"_s, u"-s"_s, hugoSite, u"-d"_s, target});
                    if (!run.ok) {
                        std::printf("hugo: failed\n");
                        runHugo = false;
                        continue;
                    }
                    theirs.append(run.seconds);
                    hugoPeak = qMax(hugoPeak, run.peakMiB);
                    hugoFiles = countFiles(target);
                }
            }
            SizeResult size_{size, median(first), median(second), runHugo ? median(theirs) : 0};
            results.append(size_);
            summary.append({place, size_});
            std::printf("\n%s, articles: %d, load %.2f before and %.2f after (medians, lowest-highest of %d runs)\n",
                        qPrintable(place), size, loadBefore, loadAverage(), runs);
            std::printf("vorlet: first rebuild %s, second %s, %d files, peak memory %.1f MiB\n",
                        medianAndRange(first).c_str(), medianAndRange(second).c_str(), ourFiles, ourPeak);
            if (builds > 2)
                std::printf("vorlet memory: %.1f MiB a second after the first build, %.1f MiB (%.1f-%.1f) after %d builds: %.2f x\n",
                        median(memoryBefore), median(memoryAfter), *std::min_element(memoryAfter.cbegin(), memoryAfter.cend()),
                        *std::max_element(memoryAfter.cbegin(), memoryAfter.cend()), builds,
                        median(memoryAfter) / median(memoryBefore));
            if (runHugo) {
                std::printf("hugo:   %s, %d files, peak memory %.1f MiB\n", medianAndRange(theirs).c_str(), hugoFiles,
                            hugoPeak);
                std::printf("ratio (vorlet / hugo): first %.2f, second %.2f\n", size_.first / size_.hugo,
                            size_.second / size_.hugo);
            }
        }
        for (qsizetype i = 1; i < results.size(); ++i) {
            const SizeResult &a = results.at(i - 1);
            const SizeResult &b = results.at(i);
            std::printf("\ngrowth %d -> %d articles: vorlet first x%.2f, second x%.2f", a.articles, b.articles,
                        b.first / a.first, b.second / a.second);
            if (runHugo)
                std::printf(", hugo x%.2f", b.hugo / a.hugo);
            std::printf("\n");
            // A side that spends a fixed time on every run (hugo starts a process and reads its
            // layouts) grows by less than the articles do; the time each thousand more articles
            // cost compares the work that grows.
            const double thousands = double(b.articles - a.articles) / 1000.0;
            std::printf("per 1000 more articles: vorlet first %.3f s, second %.3f s", (b.first - a.first) / thousands,
                        (b.second - a.second) / thousands);
            if (runHugo)
                std::printf(", hugo %.3f s", (b.hugo - a.hugo) / thousands);
            std::printf("\n");
        }
    }
    // Side by side, the disk's share shows.
    std::printf("\n%-6s %8s %10s %10s %10s %12s %12s\n", "where", "articles", "first s", "second s", "hugo s",
                "first/hugo", "second/hugo");
    for (const auto &[place, result] : std::as_const(summary)) {
        std::printf("%-6s %8d %10.3f %10.3f", qPrintable(place), result.articles, result.first, result.second);
        if (result.hugo > 0)
            std::printf(" %10.3f %12.2f %12.2f\n", result.hugo, result.first / result.hugo, result.second / result.hugo);
        else
            std::printf(" %10s %12s %12s\n", "-", "-", "-");
    }
    return 0;
}
