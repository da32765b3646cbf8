// Adds a generated folder of mixed file sizes (1 GiB by default) with the node program and times
// it beside `openssl dgst -sha256` over the same files (OpenSSL hashes with the processor's SHA
// instructions, as the node does; sha256sum, printed too, lacks them here), with the node's peak
// memory and processor time. The two run in pairs, in turns one first and then the other, each
// add into a repository of its own; the medians of the runs and of the pairs' ratios are printed.
// The data and the repositories live in a temporary folder that is removed at the end.
//
//     bench_ipfsnode [total-MiB] [path-to-node] [--runs N] [--raw-leaves=false]

#include "../median.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct RunStats
{
    int status = -1;
    double seconds = 0;
    double cpuSeconds = 0; // user and system
    long peakKiB = 0;
};

// Runs `argv` with `env` added, output to /dev/null, and measures wall time and peak memory.
RunStats measure(const std::vector<std::string> &argv, const std::vector<std::string> &env = {})
{
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        std::freopen("/dev/null", "w", stdout);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    RunStats stats;
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    stats.seconds = double(timer.nsecsElapsed()) / 1e9;
    stats.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    stats.peakKiB = usage.ru_maxrss;
    stats.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                       + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return stats;
}

// A fast deterministic byte source (xorshift64*), so the data does not compress or repeat.
struct Generator
{
    quint64 state = 0x9e3779b97f4a7c15ULL;
    quint64 next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545f4914f6cdd1dULL;
    }
};

bool writeRandomFile(const QString &path, qint64 size, Generator &generator)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray buffer(1 << 20, '\0');
    while (size > 0) {
        const qint64 n = std::min<qint64>(size, buffer.size());
        auto *words = reinterpret_cast<quint64 *>(buffer.data());
        for (qint64 i = 0; i < (n + 7) / 8; ++i)
            words[i] = generator.next();
        if (file.write(buffer.constData(), n) != n)
            return false;
        size -= n;
    }
    return true;
}

// The mix: a quarter in many small files (1-64 KiB), a quarter in medium ones (256 KiB-8 MiB,
// often on chunk boundaries), half in a few large ones (64-256 MiB); nested folders.
QStringList generate(const QString &root, qint64 total)
{
    Generator generator;
    QStringList files;
    qint64 written = 0;
    int index = 0;
    const auto add = [&](qint64 size) {
        const QString folder = root + u"/d%1/e%2"_s.arg(index % 7).arg(index % 3);
        QDir().mkpath(folder);
        const QString path = folder + u"/file-%1.bin"_s.arg(index++);
        if (!writeRandomFile(path, size, generator))
            qFatal("cannot write %s", qPrintable(path));
        files.append(path);
        written += size;
    };
    while (written < total / 4)
        add(1024 + qint64(generator.next() % (63 * 1024)));
    while (written < total / 2) {
        const qint64 chunks = 1 + qint64(generator.next() % 32);
        add(chunks * 262144 + qint64(generator.next() % 3) - 1);
    }
    while (written < total)
        add(std::min<qint64>(total - written, (64 << 20) + qint64(generator.next() % (192LL << 20))));
    return files;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int runs = 5;
    QString rawLeaves;
    for (qsizetype i = 0; i < args.size();) {
        if (args[i] == u"--runs"_s && i + 1 < args.size()) {
            runs = std::max(1, args[i + 1].toInt());
            args.remove(i, 2);
        } else if (args[i].startsWith(u"--raw-leaves"_s)) {
            rawLeaves = args.takeAt(i);
        } else {
            ++i;
        }
    }
    const qint64 totalMiB = args.size() > 0 ? args[0].toLongLong() : 1024;
    const QString node = args.size() > 1 ? args[1] : QStringLiteral(VORLET_IPFS_EXECUTABLE);

    QTemporaryDir work;
    if (!work.isValid())
        qFatal("cannot create a temporary folder");
    const QString data = work.filePath(u"data"_s);
    std::printf("generating %lld MiB in %s ...\n", qlonglong(totalMiB), qPrintable(data));
    std::fflush(stdout);
    const QStringList files = generate(data, totalMiB << 20);
    std::printf("%lld files, %d paired runs\n", qlonglong(files.size()), runs);
    // Files one adds were mostly written long before: on disk, not waiting in the page cache
    // for a sync that an add would then pay for.
    ::sync();

    std::vector<std::string> sha{"sha256sum"};
    std::vector<std::string> openssl{"openssl", "dgst", "-sha256"};
    for (const QString &f : files) {
        sha.push_back(f.toStdString());
        openssl.push_back(f.toStdString());
    }
    measure(sha); // warm the page cache for every run alike
    const RunStats shaRun = measure(sha);

    std::vector<std::string> add{node.toStdString(), "add", "-r", data.toStdString(), "--cid-version=1", "--quieter"};
    if (!rawLeaves.isEmpty())
        add.push_back(rawLeaves.toStdString());
    std::vector<double> opensslSeconds, addSeconds, ratios, cpuSeconds;
    long peakKiB = 0;
    for (int run = 0; run < runs; ++run) {
        // Each add gets a new repository; they are all removed at the end, so that no run pays
        // for the deletion of another's files.
        const std::string repo = "IPFS_PATH=" + work.filePath(u"repo-%1"_s.arg(run)).toStdString();
        if (measure({node.toStdString(), "init"}, {repo}).status != 0
            || measure({node.toStdString(), "config", "Bootstrap", "[]", "--json"}, {repo}).status != 0)
            qFatal("init failed");
        RunStats opensslRun, addRun;
        if (run % 2 == 0) {
            opensslRun = measure(openssl);
            addRun = measure(add, {repo});
        } else {
            addRun = measure(add, {repo});
            opensslRun = measure(openssl);
        }
        if (addRun.status != 0 || opensslRun.status != 0)
            qFatal("a run failed (add %d, openssl %d)", addRun.status, opensslRun.status);
        std::printf("run %d: openssl %.2f s, add -r %.2f s (%.2fx), add cpu %.2f s\n", run + 1,
                    opensslRun.seconds, addRun.seconds, addRun.seconds / opensslRun.seconds, addRun.cpuSeconds);
        std::fflush(stdout);
        opensslSeconds.push_back(opensslRun.seconds);
        addSeconds.push_back(addRun.seconds);
        ratios.push_back(addRun.seconds / opensslRun.seconds);
        cpuSeconds.push_back(addRun.cpuSeconds);
        peakKiB = std::max(peakKiB, addRun.peakKiB);
    }

    const double ratio = median(ratios);
    const double peakMiB = double(peakKiB) / 1024.0;
    std::printf("medians of %d runs:\n", runs);
    std::printf("sha256sum:      %8.2f s (one run)\n", shaRun.seconds);
    std::printf("openssl sha256: %8.2f s\n", median(opensslSeconds));
    std::printf("add -r:         %8.2f s  (%.2fx openssl dgst -sha256, median of the pairs; goal <= 1.5x)\n",
                median(addSeconds), ratio);
    std::printf("add cpu time:   %8.2f s  (user and system, all threads)\n", median(cpuSeconds));
    std::printf("add peak memory:%8.1f MiB (largest; goal < 64 MiB)\n", peakMiB);
    std::printf("%s\n", ratio <= 1.5 && peakMiB < 64 ? "goals met" : "goals NOT met");
    return 0;
}
