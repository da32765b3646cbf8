// The directory monitor under a flood, on the thread that runs it as the application's GUI
// thread does: another thread writes to 50 files without pause, then renames folders of a tree
// of 3,000 back and forth, for a few seconds each. Each notice writes a settings value, as the
// store does. Prints the changes made, the notices given, the processor time of the monitor's
// thread, the longest time its event loop was held up (a 10 ms timer's largest gap) and the
// folders watched at the end. Usage: bench_folders [seconds]

#include <folders/vorletdirectorymonitor.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include <time.h>

using namespace Qt::StringLiterals;
using Vorlet::Folders::VorletDirectoryMonitor;

struct Outcome
{
    long changes = 0;
    int notices = 0;
    qint64 longestStallMs = 0;
    qint64 threadCpuMs = 0; // of the thread running the monitor, however busy the machine is
    qsizetype watched = 0;
};

static qint64 threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Runs `change` on a thread of its own for `seconds` while the event loop serves the monitor,
// then lets the monitor settle for a few more seconds.
static Outcome drive(const QString &root, int seconds, const std::function<void(long)> &change)
{
    Outcome outcome;
    // Each notice costs what the store spends on one: the time of the change written to the
    // settings.
    QTemporaryDir settingsFolder;
    QSettings settings(settingsFolder.filePath(u"settings.ini"_s), QSettings::IniFormat);
    VorletDirectoryMonitor monitor(root, [&outcome, &settings] {
        ++outcome.notices;
        settings.setValue(u"changed"_s, QDateTime::currentSecsSinceEpoch());
    });
    if (!monitor.start()) {
        std::fprintf(stderr, "the monitor did not start\n");
        return outcome;
    }
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
        outcome.longestStallMs = std::max(outcome.longestStallMs, sinceTick.restart());
    });
    tick.start(10);
    std::atomic<bool> stop = false;
    std::atomic<long> changes = 0;
    std::thread changer([&] {
        for (long i = 0; !stop; ++i) {
            change(i);
            ++changes;
        }
    });
    QTimer::singleShot(seconds * 1000, &tick, [&] {
        stop = true;
        changer.join();
        sinceTick.restart(); // the wait for the changer is no stall of the monitor's
    });
    QTimer::singleShot(seconds * 1000 + 3000, QCoreApplication::instance(), &QCoreApplication::quit);
    const qint64 cpuBefore = threadCpuMs();
    QCoreApplication::exec();
    outcome.threadCpuMs = threadCpuMs() - cpuBefore;
    outcome.changes = changes;
    outcome.watched = monitor.watchedFolderCount();
    return outcome;
}

static void print(const char *name, const Outcome &outcome)
{
    std::printf("%-8s %9ld changes  %7d notices  %6lld ms on its thread  longest stall %6lld ms  %5lld folders "
                "watched\n",
                name, outcome.changes, outcome.notices, static_cast<long long>(outcome.threadCpuMs),
                static_cast<long long>(outcome.longestStallMs), static_cast<long long>(outcome.watched));
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir writes;
    QDir().mkpath(writes.filePath(u"deep"_s));
    const QString deep = writes.filePath(u"deep"_s);
    print("writes", drive(writes.path(), seconds, [&deep](long i) {
              QFile file(deep + u"/file%1.txt"_s.arg(i % 50));
              if (file.open(QIODevice::Append))
                  file.write("x");
          }));

    // 30 folders of 99 folders each, and the root: 3,000 watched. The changer renames the
    // top folders to a second name and back.
    QTemporaryDir tree;
    for (int top = 0; top < 30; ++top)
        for (int inner = 0; inner < 99; ++inner)
            QDir().mkpath(tree.filePath(u"t%1/i%2"_s.arg(top).arg(inner)));
    const QString root = tree.path();
    print("renames", drive(root, seconds, [&root](long i) {
              const int top = int(i % 30);
              const bool back = (i / 30) % 2;
              const QString a = root + u"/t%1"_s.arg(top);
              const QString b = root + u"/r%1"_s.arg(top);
              QDir().rename(back ? b : a, back ? a : b);
          }));
    return 0;
}
