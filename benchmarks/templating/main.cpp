// Renders an article page and an index page of 1,000 articles with the engine and with Jinja2
// (python3-jinja2) on the same templates and data, checks that both wrote the same text, and
// prints the times and their ratio.
//
//     bench_templating [seconds per measurement, default 0.2] [rounds, default 15]
//
// Each round measures the engine, then Jinja2 (one python3 process kept for all rounds of a
// page), so both meet the same load on a shared machine; the medians of the rounds' times and
// of their ratios are printed. The run fails when the outputs differ.

#include "../median.h"

#include <templating/environment.h>
#include <templating/filesystemloader.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace Vorlet::Templating;

static QJsonObject articleJson(int i)
{
    QJsonArray tags;
    for (int t = 0; t < i % 4; ++t)
        tags.append(u"Tag%1"_s.arg((i + t) % 17));
    return QJsonObject{
        {u"title"_s, u"Article number %1: notes on \"things\" & <more>"_s.arg(i)},
        {u"link"_s, u"%1/index.html"_s.arg(i)},
        {u"summary"_s, i % 3 ? u"A short summary of article %1, with a few words."_s.arg(i) : QString()},
        {u"created"_s, u"2024-05-%1T08:30:00Z"_s.arg(1 + i % 28, 2, 10, QChar(u'0'))},
        {u"tags"_s, tags},
        {u"words"_s, 200 + (i * 37) % 2000},
    };
}

static QJsonObject commonJson()
{
    QJsonArray navigation;
    for (int i = 0; i < 5; ++i)
        navigation.append(QJsonObject{{u"title"_s, u"Section %1"_s.arg(i)},
                                      {u"url"_s, u"section%1.html"_s.arg(i)}});
    return QJsonObject{
        {u"site"_s, QJsonObject{{u"name"_s, u"Morning Notes"_s},
                                {u"tags"_s, QJsonObject{{u"ready"_s, u"Ready"_s}}}}},
        {u"assets_prefix"_s, u"./"_s},
        {u"style_css_sha256"_s, u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s},
        {u"page_title"_s, u"Morning Notes"_s},
        {u"custom_code_head"_s, u"<script>/* analytics */</script>"_s},
        {u"site_navigation"_s, navigation},
        {u"current_url"_s, u"section2.html"_s},
        {u"user_settings"_s, QJsonObject{}},
        {u"build_timestamp"_s, 1718000000},
        {u"next_page"_s, u"page2.html"_s},
    };
}

static QJsonObject articlePageJson()
{
    QJsonObject data = commonJson();
    QString content;
    for (int p = 0; p < 30; ++p)
        content += u"<p>Paragraph %1 of the article, with <em>some</em> markup and enough words to "
                   "look like real writing about mornings, coffee and walks by the river.</p>\n"_s.arg(p);
    data.insert(u"article"_s, articleJson(7));
    data.insert(u"content_html"_s, content);
    return data;
}

static QJsonObject indexPageJson()
{
    QJsonObject data = commonJson();
    QJsonArray articles;
    for (int i = 0; i < 1000; ++i)
        articles.append(articleJson(i));
    data.insert(u"articles"_s, articles);
    return data;
}

// Microseconds per call of `render`, measured for about `seconds`.
template<typename F>
static double perRender(F render, double seconds)
{
    QElapsedTimer timer;
    timer.start();
    qint64 count = 0;
    while (timer.nsecsElapsed() < qint64(seconds * 1e9)) {
        render();
        ++count;
    }
    return double(timer.nsecsElapsed()) / 1e3 / double(count);
}

struct Times
{
    double cached = 0; // parsed template kept
    double fresh = 0;  // new environment, so a new parse, for every render
};

// The medians of each column of `rounds`, one row per round.
static Times medians(const QList<Times> &rounds)
{
    QList<double> cached, fresh;
    for (const Times &round : rounds) {
        cached.append(round.cached);
        fresh.append(round.fresh);
    }
    return {median(cached), median(fresh)};
}

// Whether the two renders are the same text, and if not, where they part. Both engines are
// compared byte for byte: the templates and data are chosen so that nothing the two
// legitimately differ in (number formatting, map order, whitespace control) comes into play.
static bool sameText(const QString &ours, const QString &theirs)
{
    if (ours == theirs)
        return true;
    const QStringList a = ours.split(u'\n'), b = theirs.split(u'\n');
    qsizetype line = 0;
    while (line < a.size() && line < b.size() && a.at(line) == b.at(line))
        ++line;
    std::fprintf(stderr, "The outputs differ from line %lld on:\n  engine: %s\n  Jinja2: %s\n",
                 qlonglong(line + 1), qPrintable(a.value(line, u"(end)"_s)),
                 qPrintable(b.value(line, u"(end)"_s)));
    return false;
}

// A line of Jinja2's side, waited for.
static QByteArray readLine(QProcess &python, int timeout)
{
    while (!python.canReadLine()) {
        if (!python.waitForReadyRead(timeout))
            return {};
    }
    return python.readLine().trimmed();
}

struct Measured
{
    Times ours;   // medians of the rounds
    Times jinja;
    Times ratios; // medians of each round's Jinja2 time over the engine's
    bool same = false; // whether Jinja2 wrote the engine's text
};

// One page, both engines in turn for `rounds` rounds, so that both meet the same load of a
// shared machine.
static bool measurePage(const QString &name, const QJsonObject &json, double seconds, int rounds,
                        const QTemporaryDir &dir, Measured &measured)
{
    const QString folder = QStringLiteral(VORLET_BENCH_DIR "/templates");
    const QString dataPath = dir.filePath(u"data.json"_s);
    const QString outputPath = dir.filePath(u"jinja.html"_s);
    const ValueMap context = Value::fromJson(json).toMap();
    const auto loader = std::make_shared<FileSystemLoader>(folder);
    const Environment environment(FilterRegistry::builtIns(), loader);
    const TemplateResult<QString> first = environment.render(name, context);
    if (!first) {
        std::fprintf(stderr, "%s\n", qPrintable(first.error().toString()));
        return false;
    }
    QFile data(dataPath);
    if (!data.open(QIODevice::WriteOnly))
        return false;
    data.write(QJsonDocument(json).toJson(QJsonDocument::Compact));
    data.close();

    QProcess python;
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    python.start(u"python3"_s, {QStringLiteral(VORLET_BENCH_DIR "/jinjabench.py"),
                                QStringLiteral(VORLET_JINJA_TRANSLATOR_DIR), folder, dataPath,
                                name, outputPath});
    const int timeout = int(seconds * 20'000) + 30'000;
    if (readLine(python, timeout) != "ready") {
        std::fprintf(stderr, "Jinja2 did not start.\n");
        return false;
    }
    QList<Times> ours, jinja, ratios;
    for (int round = 0; round < rounds; ++round) {
        Times mine;
        mine.cached = perRender([&] { (void)environment.render(name, context); }, seconds);
        mine.fresh = perRender([&] {
            const Environment fresh(FilterRegistry::builtIns(), loader);
            (void)fresh.render(name, context);
        }, seconds);
        python.write(QByteArray::number(seconds) + '\n');
        const QList<QByteArray> numbers = readLine(python, timeout).split(' ');
        if (numbers.size() != 2) {
            std::fprintf(stderr, "Jinja2 gave no times.\n");
            return false;
        }
        const Times theirs{numbers.at(0).toDouble(), numbers.at(1).toDouble()};
        ours.append(mine);
        jinja.append(theirs);
        ratios.append({theirs.cached / mine.cached, theirs.fresh / mine.fresh});
    }
    python.closeWriteChannel();
    python.waitForFinished(timeout);
    measured.ours = medians(ours);
    measured.jinja = medians(jinja);
    measured.ratios = medians(ratios);
    QFile theirs(outputPath);
    if (!theirs.open(QIODevice::ReadOnly))
        return false;
    measured.same = sameText(*first, QString::fromUtf8(theirs.readAll()));
    return true;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 0.2;
    const int rounds = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 15;
    QTemporaryDir dir;
    const struct
    {
        const char *label;
        QString name;
        QJsonObject data;
    } pages[] = {{"article page", u"blog.html"_s, articlePageJson()},
                 {"index of 1,000", u"index.html"_s, indexPageJson()}};
    std::printf("Medians of %d rounds, %.1f s per engine, page and parse; the ratio is the median of "
                "each round's.\n", rounds, seconds);
    std::printf("%-16s %-8s %12s %12s %8s  %s\n", "page", "parse", "engine us", "Jinja2 us",
                "ratio", "output");
    bool ok = true;
    for (const auto &page : pages) {
        Measured measured;
        if (!measurePage(page.name, page.data, seconds, rounds, dir, measured)) {
            ok = false;
            continue;
        }
        ok = ok && measured.same;
        const char *output = measured.same ? "same as Jinja2's" : "DIFFERS from Jinja2's";
        std::printf("%-16s %-8s %12.1f %12.1f %7.1fx  %s\n", page.label, "kept",
                    measured.ours.cached, measured.jinja.cached, measured.ratios.cached, output);
        std::printf("%-16s %-8s %12.1f %12.1f %7.1fx\n", page.label, "each", measured.ours.fresh,
                    measured.jinja.fresh, measured.ratios.fresh);
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
