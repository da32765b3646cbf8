// Time and peak memory of the Markdown conversion on hostile texts, each in a process of its
// own so that its peak is its own. Usage: bench_markdown [size in KiB, default 1024]
#include "render/hostilemarkdown.h"

#include <render/md2html.h>

#include <QElapsedTimer>
#include <QString>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

using namespace Vorlet::Render;

// Each case reports back through its child's exit status, 0 within the limits and 1 over them. The
// parent keeps the worst outcome as its own exit code, with 2 for a child ended by a signal.
int main(int argc, char **argv)
{
    const qsizetype size = (argc > 1 ? std::atoll(argv[1]) : 1024) * 1024;
    std::printf("%-20s %9s %10s %8s %9s  %s\n", "case", "bytes", "out chars", "seconds", "peak MiB",
                "result");
    int worst = 0;
    for (const Testing::HostileMarkdown &input : Testing::hostileMarkdown(size)) {
        // Output still buffered at the fork would be copied into the child and printed a second
        // time by its own flush.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            const QString text = QString::fromUtf8(input.text);
            QElapsedTimer timer;
            timer.start();
            const std::optional<QString> html = md2html(text);
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            rusage usage{};
            // Linux gives ru_maxrss in KiB, so dividing by 1024 prints MiB and the limit of 200 *
            // 1024 means 200 MiB.
            getrusage(RUSAGE_SELF, &usage);
            const bool tables = html && html->contains(QStringLiteral("<table"));
            std::printf("%-20s %9lld %10lld %8.3f %9.1f  %s\n", input.name, static_cast<long long>(input.text.size()),
                        static_cast<long long>(html ? html->size() : 0), seconds, double(usage.ru_maxrss) / 1024.0,
                        html ? (tables ? "rendered, tables" : "rendered") : "refused: too complex");
            std::fflush(stdout);
            // _exit skips the stdio flush, hence the explicit one before it. A refused text also
            // passes if it stays within both limits.
            _exit(seconds < 1.0 && usage.ru_maxrss < 200 * 1024 ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status)) {
            std::printf("%-20s ended by signal %d\n", input.name, WTERMSIG(status));
            worst = 2;
        } else if (WEXITSTATUS(status) != 0) {
            // qMax keeps a 2 from an earlier crash when a later case is merely over a limit.
            worst = qMax(worst, 1);
        }
    }
    std::printf(worst == 0 ? "every case under 1 s and 200 MiB\n"
                           : worst == 1 ? "some case over 1 s or 200 MiB\n" : "some case crashed\n");
    return worst;
}
