// Rebuilds a site of N text articles twice (a first rebuild that also converts every article and
// writes its record, then a second over a built site) and runs Debian's hugo on the same Markdown
// with layouts a hugo user would write: the same lists (title and date, ten per page), tag pages,
// the tags page and a feed. Each run of either side is a child process of its own, so peak memory
// and wall time are each side's alone; logging is off while they are timed. Prints the medians of
// the runs, the ratios, the files each side wrote and, for two or more sizes, how each side grows
// and what each thousand more articles cost it.
//
//   bench_sitebuild [N ...] [--runs R] [--corpus DIR] [--tmpfs] [--no-hugo]
//
// --corpus DIR reads DIR's Markdown files (front matter with title, date and tags) into the
// site and gives hugo the same files unchanged. --tmpfs works in /dev/shm, to show the disk's
// share.

#include "../median.h"

#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <platform/jsonsettings.h>
#include <render/site/sitebuildhooks.h>
#include <render/site/sitefiles.h>
#include <render/site/siterebuild.h>

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;

static const QStringList tagNames{u"walks"_s, u"birds"_s, u"machines"_s, u"trees"_s, u"rivers"_s,
                                  u"hills"_s, u"music"_s, u"books"_s, u"tools"_s, u"weather"_s};

// One article as both sides read it.
struct Post
{
    QString fileName; // the hugo content file
    QString title;
    QDateTime date;
    QStringList tags;
    QString body;     // Markdown without front matter
    QString original; // the whole file as hugo gets it
};

static QString generatedBody(int i)
{
    return u"A note about day %1 with a [link to the map](https://example.org/map/%1) and another to "
           "[the previous note](../%2/).\n\n"
           "| Bird | Count |\n|------|------:|\n| Wren | %3 |\n| Kestrel | %4 |\n\n"
           "```\nlog --day %1 --since dawn\n```\n\nSome *emphasis* and **strong** words to finish.\n"_s
        .arg(i)
        .arg(i - 1)
        .arg(i % 7)
        .arg(i % 3);
}

static QList<Post> generatedPosts(int count)
{
    QList<Post> posts;
    for (int i = 0; i < count; ++i) {
        Post post;
        post.fileName = u"note-%1.md"_s.arg(i);
        post.title = u"Note %1"_s.arg(i);
        post.date = QDateTime(QDate(2020, 1, 1), QTime(9, 0), QTimeZone::utc()).addSecs(qint64(i) * 3600);
        post.tags = {tagNames.at(i % 10), tagNames.at((i * 3 + 1) % 10), tagNames.at((i * 7 + 2) % 10)};
        post.body = generatedBody(i);
        post.original = u"---\ntitle: \"%1\"\ndate: %2\ntags: [\"%3\"]\n---\n\n"_s.arg(post.title)
                            .arg(post.date.toString(Qt::ISODate), post.tags.join(u"\", \""_s))
                        + post.body;
        posts.append(post);
    }
    return posts;
}

// Front matter between "---" lines: title, date and tags (a [list] or "- item" lines).
static std::optional<Post> corpusPost(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Post post;
    post.fileName = QFileInfo(path).fileName();
    post.original = QString::fromUtf8(file.readAll());
    static const QRegularExpression front(u"\\A---\\r?\\n(.*?)\\r?\\n---\\r?\\n"_s,
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = front.match(post.original);
    if (!match.hasMatch())
        return std::nullopt;
    post.body = post.original.mid(match.capturedEnd());
    const auto unquoted = [](QString text) {
        text = text.trimmed();
        if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front())
            text = text.mid(1, text.size() - 2);
        return text;
    };
    bool inTags = false;
    for (const QString &line : match.captured(1).split(u'\n')) {
        if (inTags && line.trimmed().startsWith(u"- "_s)) {
            post.tags.append(unquoted(line.trimmed().mid(2)));
            continue;
        }
        inTags = false;
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == u"title"_s) {
            post.title = unquoted(value);
        } else if (key == u"date"_s) {
            post.date = QDateTime::fromString(unquoted(value), Qt::ISODate);
            if (!post.date.isValid())
                post.date = QDateTime(QDate::fromString(unquoted(value), Qt::ISODate), QTime(0, 0), QTimeZone::utc());
        } else if (key == u"tags"_s) {
            if (value.startsWith(u'[')) {
                for (const QString &tag : value.mid(1).chopped(1).split(u',', Qt::SkipEmptyParts))
                    post.tags.append(unquoted(tag));
            } else if (value.isEmpty()) {
                inTags = true;
            } else {
                post.tags.append(unquoted(value));
            }
        }
    }
    if (post.title.isEmpty() || !post.date.isValid())
        return std::nullopt;
    return post;
}

static QList<Post> corpusPosts(const QString &folder)
{
    QList<Post> posts;
    QDirIterator files(folder, {u"*.md"_s, u"*.markdown"_s}, QDir::Files, QDirIterator::Subdirectories);
    QStringList paths;
    while (files.hasNext())
        paths.append(files.next());
    paths.sort();
    for (const QString &path : std::as_const(paths)) {
        if (std::optional<Post> post = corpusPost(path))
            posts.append(*post);
        else
            std::fprintf(stderr, "skipped (no title or date in its front matter): %s\n", qPrintable(path));
    }
    return posts;
}

static void writeText(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
}

// Layouts as a hugo user writes them: each list paginates the pages it was given (no lookup
// repeated on every pager page), ten per page, title and date per entry as the Plain template
// shows them; tag pages, the tags page and the site's feed.
static void writeHugoSite(const QString &root, const QList<Post> &posts)
{
    writeText(root + u"/config.toml"_s, u"baseURL = 'https://example.org/'\ntitle = 'Bench Notes'\n"
                                        "paginate = 10\ndisableKinds = ['sitemap', 'robotsTXT']\n"
                                        "[taxonomies]\n  tag = 'tags'\n"
                                        "[outputs]\n  home = ['HTML', 'RSS']\n  section = ['HTML']\n"
                                        "  taxonomy = ['HTML']\n  term = ['HTML']\n"_s);
    const QString head = u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>{{ .Title }}</title>"
                         "<link rel=\"stylesheet\" href=\"/style.css\"></head><body>"_s;
    const QString entries = u"{{ range $p.Pages }}<article><h2><a href=\"{{ .RelPermalink }}\">{{ .Title }}</a></h2>"
                            "<p><time>{{ .Date.Format \"Jan 2, 2006\" }}</time></p></article>{{ end }}"
                            "{{ if $p.HasPrev }}<a href=\"{{ $p.Prev.URL }}\">Newer</a>{{ end }}"
                            "{{ if $p.HasNext }}<a href=\"{{ $p.Next.URL }}\">Older</a>{{ end }}"_s;
    writeText(root + u"/layouts/_default/single.html"_s,
              head + u"<article><h1>{{ .Title }}</h1><time>{{ .Date.Format \"2006-01-02\" }}</time>{{ .Content }}"
                     "<ul>{{ range .Params.tags }}<li><a href=\"/tags/{{ . | urlize }}/\">{{ . }}</a></li>{{ end }}</ul>"
                     "</article></body></html>"_s);
    writeText(root + u"/layouts/_default/list.html"_s,
              head + u"<h1>{{ .Title }}</h1>{{ $p := .Paginate .Pages }}"_s + entries + u"</body></html>"_s);
    writeText(root + u"/layouts/index.html"_s,
              head + u"{{ $p := .Paginate .Site.RegularPages }}"_s + entries + u"</body></html>"_s);
    writeText(root + u"/layouts/_default/terms.html"_s,
              head + u"<ul>{{ range .Data.Terms.Alphabetical }}<li><a href=\"{{ .Page.RelPermalink }}\">{{ .Page.Title }}</a> "
                     "{{ .Count }}</li>{{ end }}</ul></body></html>"_s);
    for (const Post &post : posts)
        writeText(root + u"/content/posts/"_s + post.fileName, post.original);
}

static int countFiles(const QString &folder)
{
    int files = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
    }
    return files;
}

// --- the child that runs one pair of rebuilds -------------------------------------------------

static int runVorlet(const QString &work, const QList<Post> &posts)
{
    QDir(work).mkpath(u"library/Vorlet"_s);
    QSettings().setValue(QString::fromLatin1(Model::URLUtils::libraryLocationKey), QString(work + u"/library"_s));
    const QString library = work + u"/library/Vorlet"_s;
    for (const auto &entry : SiteTemplates::VorletSiteTemplates::builtInTemplates()) {
        if (entry.name == u"Plain"_s && entry.base)
            (void)Render::SiteFiles::copyFolder(*entry.base, library + u"/Templates/Plain"_s);
    }
    const QDateTime start(QDate(2020, 1, 1), QTime(9, 0), QTimeZone::utc());
    Model::MyVorletModel site(Model::newMyVorletRecord(QUuid::createUuid(), u"Bench Notes"_s, u"Generated."_s,
                                                       u"k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8"_s,
                                                       start, start, std::nullopt, u"Plain"_s));
    Model::StringMap siteTags;
    for (const Post &post : posts)
        for (const QString &tag : post.tags)
            siteTags.insert(tag, tag);
    site.update([&](Model::MyVorletRecord &r) { r.tags = siteTags; });
    QDir().mkpath(site.articlesPath());
    QList<Model::MyArticleModel *> articles;
    for (const Post &post : posts) {
        Model::MyArticleRecord record;
        record.article.id = QUuid::createUuid();
        record.article.title = post.title;
        record.article.content = post.body;
        record.article.created = post.date;
        record.own.link = u"/"_s + record.article.id.toString(QUuid::WithoutBraces).toUpper() + u"/"_s;
        Model::StringMap tags;
        for (const QString &tag : post.tags)
            tags.insert(tag, tag);
        record.own.tags = tags;
        articles.append(new Model::MyArticleModel(record));
    }
    // Newest first, as the site keeps its list.
    std::stable_sort(articles.begin(), articles.end(), [](const Model::MyArticleModel *a, const Model::MyArticleModel *b) {
        return a->article().created > b->article().created;
    });
    site.setArticles(articles);
    for (Model::MyArticleModel *article : articles)
        QDir().mkpath(article->publicBasePath());

    Render::SiteBuildHooks hooks = Render::SiteBuildHooks::defaults();
    hooks.updateStatus = {};
    hooks.notifyRebuilt = {};
    hooks.cids = [](const QString &) -> Result<QString> { return fail(ErrorCode::Node, u"no node"_s); };

    // The program's debug lines go to standard output (here /dev/null); its log is off.
    QLoggingCategory::setFilterRules(u"*.debug=false\n*.info=false"_s);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    double seconds[2] = {0, 0};
    for (double &elapsed : seconds) {
        QElapsedTimer clock;
        clock.start();
        const Result<Render::SiteRebuild::Summary> summary = QCoro::waitFor(Render::SiteRebuild::rebuild(site, hooks));
        elapsed = double(clock.nsecsElapsed()) / 1e9;
        if (!summary || summary->failed > 0) {
            std::fprintf(stderr, "rebuild failed: %s\n", summary ? "some articles" : qPrintable(summary.error().message));
            return 1;
        }
    }
    const int files = countFiles(library + u"/Public"_s) + countFiles(library + u"/My"_s);
    writeText(work + u"/result"_s, u"%1 %2 %3"_s.arg(seconds[0], 0, 'f', 4).arg(seconds[1], 0, 'f', 4).arg(files));
    std::fflush(nullptr);
    _exit(0); // the models and files are thrown away with the process
}

// --- the parent ---------------------------------------------------------------------------------

struct ChildRun
{
    bool ok = false;
    double seconds = 0;
    double peakMiB = 0;
};

static ChildRun runChild(const QStringList &arguments)
{
    QList<QByteArray> storage;
    for (const QString &argument : arguments)
        storage.append(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    const pid_t child = fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, double(clock.nsecsElapsed()) / 1e9,
            double(usage.ru_maxrss) / 1024.0};
}

struct SizeResult
{
    int articles = 0;
    double first = 0;
    double second = 0;
    double hugo = 0;
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"VorletBench"_s);
    installSettingsFormat();

    QList<int> sizes;
    int runs = 5;
    bool runHugo = true;
    bool tmpfs = false;
    QString corpus;
    QString childFolder;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--no-hugo"_s)
            runHugo = false;
        else if (argument == u"--tmpfs"_s)
            tmpfs = true;
        else if (argument == u"--runs"_s && i + 1 < arguments.size())
            runs = qMax(1, arguments.at(++i).toInt());
        else if (argument == u"--corpus"_s && i + 1 < arguments.size())
            corpus = arguments.at(++i);
        else if (argument == u"--child"_s && i + 1 < arguments.size())
            childFolder = arguments.at(++i);
        else if (argument.toInt() > 0)
            sizes.append(argument.toInt());
    }
    if (sizes.isEmpty())
        sizes.append(1000);

    if (!childFolder.isEmpty())
        return runVorlet(childFolder, corpus.isEmpty() ? generatedPosts(sizes.first()) : corpusPosts(corpus));

    const QString hugo = QStandardPaths::findExecutable(u"hugo"_s);
    if (runHugo && hugo.isEmpty()) {
        std::printf("hugo: not installed, only this side runs\n");
        runHugo = false;
    }
    if (!corpus.isEmpty())
        sizes = {int(corpusPosts(corpus).size())};
    const QString base = tmpfs ? u"/dev/shm"_s : QDir::tempPath();
    std::printf("working in %s%s, %d runs each, medians\n", qPrintable(base), tmpfs ? " (memory)" : "", runs);

    QList<SizeResult> results;
    // One folder for every size and run, removed at the end (see below).
    QTemporaryDir scratchRoot(base + u"/bench_sitebuild-XXXXXX"_s);
    for (const int size : std::as_const(sizes)) {
        const QDir scratch(scratchRoot.filePath(QString::number(size)));
        QDir().mkpath(scratch.path());
        QList<double> first, second, theirs;
        double ourPeak = 0, hugoPeak = 0;
        int ourFiles = 0, hugoFiles = 0;
        const QList<Post> posts = corpus.isEmpty() ? generatedPosts(size) : corpusPosts(corpus);
        const QString hugoSite = scratch.filePath(u"hugo"_s);
        if (runHugo)
            writeHugoSite(hugoSite, posts);
        for (int run = 0; run < runs; ++run) {
            // Paired: one run of each side, one after the other.
            const QString work = scratch.filePath(u"vorlet-%1"_s.arg(run));
            QStringList child{QCoreApplication::applicationFilePath(), QString::number(size), u"--child"_s, work};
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
        std::printf("\narticles: %d\n", size);
        std::printf("vorlet: first rebuild %.3f s, second %.3f s, %d files, peak memory %.1f MiB\n", size_.first,
                    size_.second, ourFiles, ourPeak);
        if (runHugo) {
            std::printf("hugo:   %.3f s, %d files, peak memory %.1f MiB\n", size_.hugo, hugoFiles, hugoPeak);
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
    return 0;
}
