// Hostile HTML and feed texts, each parsed in a child process of its own: size in, peak memory
// (the child's largest resident set less an empty child's) and time out, and whether the text
// parsed or was refused. HTML goes through the bounded parser the application uses and, for
// comparison, through gumbo with its default options (those children stop after 30 s; every
// child is limited to 4 GiB of address space).
//   bench_hostileparse
#include <following/feeddocument.h>
#include <render/htmltree.h>

#include <QByteArray>
#include <QElapsedTimer>

#include <gumbo.h>

#include <cstdio>
#include <functional>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Vorlet;

namespace {

struct Measure
{
    bool finished = false; // the child ended by itself
    int outcome = 0;       // 1 parsed, 0 refused
    long peakKiB = 0;
    double ms = 0;
};

// Runs `parse` (true: parsed) in a child; its exit code carries the outcome.
Measure inChild(const std::function<bool()> &parse, unsigned timeLimitSeconds)
{
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        alarm(timeLimitSeconds);
        // The machine is shared: a child that would take more than 4 GiB fails instead.
        const rlimit memory{rlim_t(4) << 30, rlim_t(4) << 30};
        setrlimit(RLIMIT_AS, &memory);
        _exit(parse() ? 1 : 0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    Measure m;
    m.ms = double(clock.nsecsElapsed()) / 1e6;
    m.finished = WIFEXITED(status);
    m.outcome = m.finished ? WEXITSTATUS(status) : -1;
    m.peakKiB = usage.ru_maxrss;
    return m;
}

QByteArray repeated(const QByteArray &piece, int times)
{
    return piece.repeated(times);
}

QByteArray formatting(int n)
{
    QByteArray out;
    for (int i = 0; i < n; ++i)
        out += "<b id=" + QByteArray::number(i) + ">";
    out += repeated("<p>x</p>", n);
    return out;
}

QByteArray ordinaryPage(int paragraphs)
{
    QByteArray out = "<!DOCTYPE html><html><head><title>Page</title></head><body><main>";
    for (int i = 0; i < paragraphs; ++i)
        out += "<section><h2>Part " + QByteArray::number(i) + "</h2><p>Some <em>words</em> and a <a href=\"/p/"
               + QByteArray::number(i) + "\">link</a> to read.</p></section>\n";
    return out + "</main></body></html>";
}

QByteArray feedWith(const QByteArray &description)
{
    return "<rss><channel><title>T</title><item><title>A</title><link>https://a.example/</link><description>"
           + description + "</description></item></channel></rss>";
}

QByteArray ordinaryFeed(int items)
{
    QByteArray out = "<rss><channel><title>T</title>";
    for (int i = 0; i < items; ++i)
        out += "<item><title>Post " + QByteArray::number(i) + "</title><link>https://a.example/" + QByteArray::number(i)
               + "/</link><description>&lt;p&gt;Some words.&lt;/p&gt;</description></item>";
    return out + "</channel></rss>";
}

bool gumboDefaults(const QByteArray &html)
{
    GumboOutput *output = gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), size_t(html.size()));
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return true;
}

void row(const char *what, qsizetype bytes, const Measure &m, long baseKiB)
{
    const char *outcome = !m.finished ? "killed (30 s or 4 GiB)" : m.outcome == 1 ? "parsed" : "refused";
    std::printf("%-34s %9.1f KiB in %10.1f MiB peak %9.0f ms  %s\n", what, double(bytes) / 1024,
                double(m.peakKiB - baseKiB) / 1024, m.ms, outcome);
}

} // namespace

int main()
{
    const long base = inChild([] { return true; }, 5).peakKiB;
    struct Case
    {
        const char *name;
        QByteArray text;
        bool compareDefaults;
    };
    const std::vector<Case> html{
        {"html unclosed <div> x5,000", repeated("<div>", 5'000), true},
        {"html unclosed <div> x20,000", repeated("<div>", 20'000), true},
        {"html unclosed <div> x200,000", repeated("<div>", 200'000), false},
        {"html unclosed <div> x3,000,000", repeated("<div>", 3'000'000), false},
        {"html <b id> x2,000 then <p> x2,000", formatting(2'000), true},
        {"html <table><tr><td> x20,000", repeated("<table><tr><td>", 20'000), true},
        {"html <a><p></a> x20,000", repeated("<a><p></a>", 20'000), true},
        {"html ordinary page 4 MiB", ordinaryPage(30'000), true},
        {"html ordinary page 16 MiB", ordinaryPage(120'000), false},
    };
    std::printf("Bounded parser (HtmlTree, budget %lld MiB + %lldx input, %lld ms + 1 ms per %lld bytes, depth %d):\n",
                Render::HtmlTree::baseBytes / (1024 * 1024), Render::HtmlTree::bytesPerInputByte,
                qint64(Render::HtmlTree::baseTime.count()), Render::HtmlTree::bytesPerMillisecond,
                Render::HtmlTree::maxDepth);
    for (const Case &c : html)
        row(c.name, c.text.size(), inChild([&c] { return bool(Render::HtmlTree::parse(c.text)); }, 60), base);
    std::printf("\ngumbo with its default options, for comparison:\n");
    for (const Case &c : html)
        if (c.compareDefaults)
            row(c.name, c.text.size(), inChild([&c] { return gumboDefaults(c.text); }, 30), base);

    const std::vector<Case> feeds{
        {"feed description nesting 70,000", feedWith(repeated("<b>", 70'000) + repeated("</b>", 70'000)), false},
        {"feed unclosed elements x100,000", "<rss><channel>" + repeated("<x>", 100'000), false},
        {"feed item of 8 MiB text", feedWith(QByteArray(8 * 1024 * 1024, 'a')), false},
        {"feed of 100,000 ordinary items", ordinaryFeed(100'000), false},
    };
    std::printf("\nFeed reader (nesting limit 256):\n");
    for (const Case &c : feeds)
        row(c.name, c.text.size(), inChild([&c] { return bool(Following::FeedDocument::parse(c.text)); }, 60), base);
    return 0;
}
