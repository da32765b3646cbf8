// Rebuilds a generated site of N text articles (tags, links, a table and a code block each) and,
// when it is installed, runs hugo on the same Markdown with equivalent single, list and tag
// layouts; prints both wall times, their ratio and the peak memory of each.
//
//   bench_sitebuild [N] [--no-hugo]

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
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;

static const QStringList tagNames{u"walks"_s, u"birds"_s, u"machines"_s, u"trees"_s, u"rivers"_s,
                                  u"hills"_s, u"music"_s, u"books"_s, u"tools"_s, u"weather"_s};

static QString markdown(int i)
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

static QStringList tagsOf(int i)
{
    return {tagNames.at(i % 10), tagNames.at((i * 3 + 1) % 10), tagNames.at((i * 7 + 2) % 10)};
}

static void writeText(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
}

static void writeHugoSite(const QString &root, int count)
{
    writeText(root + u"/hugo.toml"_s, u"baseURL = 'https://example.org/'\ntitle = 'Bench Notes'\n"
                                      "disableKinds = ['RSS', 'sitemap', 'robotsTXT']\n"
                                      "[pagination]\n  pagerSize = 10\n[taxonomies]\n  tag = 'tags'\n"_s);
    // Older hugo reads "paginate" from config.toml.
    writeText(root + u"/config.toml"_s, u"baseURL = 'https://example.org/'\ntitle = 'Bench Notes'\n"
                                        "paginate = 10\ndisableKinds = ['RSS', 'sitemap', 'robotsTXT']\n"
                                        "[taxonomies]\n  tag = 'tags'\n"_s);
    const QString head = u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>{{ .Title }}</title>"
                         "<link rel=\"stylesheet\" href=\"/style.css\"></head><body>"_s;
    writeText(root + u"/layouts/_default/single.html"_s,
              head + u"<article><h1>{{ .Title }}</h1><time>{{ .Date.Format \"2006-01-02\" }}</time>{{ .Content }}"
                     "<ul>{{ range .Params.tags }}<li><a href=\"/tags/{{ . | urlize }}/\">{{ . }}</a></li>{{ end }}</ul>"
                     "</article></body></html>"_s);
    const QString list = head + u"<h1>{{ .Title }}</h1>{{ $p := .Paginate .Pages }}{{ range $p.Pages }}"
                                "<h2><a href=\"{{ .RelPermalink }}\">{{ .Title }}</a></h2><p>{{ .Summary }}</p>{{ end }}"
                                "{{ if $p.HasNext }}<a href=\"{{ $p.Next.URL }}\">Older</a>{{ end }}</body></html>"_s;
    writeText(root + u"/layouts/_default/list.html"_s, list);
    writeText(root + u"/layouts/index.html"_s,
              head + u"{{ $p := .Paginate (where .Site.RegularPages \"Type\" \"posts\") }}{{ range $p.Pages }}"
                     "<h2><a href=\"{{ .RelPermalink }}\">{{ .Title }}</a></h2><p>{{ .Summary }}</p>{{ end }}"
                     "{{ if $p.HasNext }}<a href=\"{{ $p.Next.URL }}\">Older</a>{{ end }}</body></html>"_s);
    writeText(root + u"/layouts/_default/terms.html"_s,
              head + u"<ul>{{ range .Data.Terms.Alphabetical }}<li><a href=\"{{ .Page.RelPermalink }}\">{{ .Page.Title }}</a> "
                     "{{ .Count }}</li>{{ end }}</ul></body></html>"_s);
    for (int i = 0; i < count; ++i) {
        const QDateTime date = QDateTime(QDate(2020, 1, 1), QTime(9, 0), QTimeZone::utc()).addSecs(qint64(i) * 3600);
        writeText(root + u"/content/posts/note-%1.md"_s.arg(i),
                  u"---\ntitle: \"Note %1\"\ndate: %2\ntags: [\"%3\"]\n---\n\n"_s.arg(i)
                      .arg(date.toString(Qt::ISODate), tagsOf(i).join(u"\", \""_s))
                      + markdown(i));
    }
}

// Standard output goes to /dev/null while `work` runs: the build's progress lines are not timed.
template<typename Work>
static void quietly(Work &&work)
{
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    work();
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(null);
    ::close(saved);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"VorletBench"_s);
    int count = 1000;
    bool runHugo = true;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        if (argument == u"--no-hugo"_s)
            runHugo = false;
        else if (argument.toInt() > 0)
            count = argument.toInt();
    }

    QTemporaryDir scratch;
    installSettingsFormat();
    QDir(scratch.path()).mkpath(u"library/Vorlet"_s);
    QSettings().setValue(QString::fromLatin1(Model::URLUtils::libraryLocationKey), QString(scratch.path() + u"/library"_s));
    const QString library = scratch.path() + u"/library/Vorlet"_s;
    for (const auto &entry : SiteTemplates::VorletSiteTemplates::builtInTemplates()) {
        if (entry.name == u"Plain"_s && entry.base)
            (void)Render::SiteFiles::copyFolder(*entry.base, library + u"/Templates/Plain"_s);
    }

    const QDateTime start(QDate(2020, 1, 1), QTime(9, 0), QTimeZone::utc());
    Model::MyVorletModel site(Model::newMyVorletRecord(QUuid::createUuid(), u"Bench Notes"_s, u"Generated."_s,
                                                       u"k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8"_s,
                                                       start, start, std::nullopt, u"Plain"_s));
    Model::StringMap siteTags;
    for (const QString &tag : tagNames)
        siteTags.insert(tag, tag.toUpper());
    site.update([&](Model::MyVorletRecord &r) { r.tags = siteTags; });
    QDir().mkpath(site.articlesPath());
    QList<Model::MyArticleModel *> articles;
    for (int i = 0; i < count; ++i) {
        Model::MyArticleRecord record;
        record.article.id = QUuid::createUuid();
        record.article.title = u"Note %1"_s.arg(i);
        record.article.content = markdown(i);
        record.article.created = start.addSecs(qint64(i) * 3600);
        record.own.link = u"/"_s + record.article.id.toString(QUuid::WithoutBraces).toUpper() + u"/"_s;
        Model::StringMap tags;
        for (const QString &tag : tagsOf(i))
            tags.insert(tag, tag.toUpper());
        record.own.tags = tags;
        articles.append(new Model::MyArticleModel(record));
    }
    site.setArticles(articles);
    for (Model::MyArticleModel *article : articles)
        QDir().mkpath(article->publicBasePath());

    Render::SiteBuildHooks hooks = Render::SiteBuildHooks::defaults();
    hooks.updateStatus = {};
    hooks.notifyRebuilt = {};
    hooks.cids = [](const QString &) -> Result<QString> { return fail(ErrorCode::Node, u"no node"_s); };

    // The first rebuild also converts every article's Markdown and writes its record (what saving
    // each article once does); the second is a rebuild of a site whose articles were built before.
    const bool verbose = qEnvironmentVariableIsSet("VORLET_BENCH_VERBOSE");
    double times[2] = {0, 0};
    for (double &seconds : times) {
        QElapsedTimer clock;
        Result<Render::SiteRebuild::Summary> summary = fail(ErrorCode::Invalid, u"not run"_s);
        const auto work = [&] {
            clock.start();
            summary = QCoro::waitFor(Render::SiteRebuild::rebuild(site, hooks));
        };
        verbose ? work() : quietly(work);
        seconds = double(clock.nsecsElapsed()) / 1e9;
        if (!summary) {
            std::printf("rebuild failed: %s\n", qPrintable(summary.error().message));
            return 1;
        }
        if (summary->failed > 0)
            std::printf("%d of %d articles failed\n", summary->failed, summary->articles);
    }
    rusage self {};
    getrusage(RUSAGE_SELF, &self);
    std::printf("articles: %d\n", count);
    std::printf("vorlet first rebuild: %.3f s, second rebuild: %.3f s, peak memory %.1f MiB\n", times[0], times[1],
                double(self.ru_maxrss) / 1024.0);

    const QString hugo = QStandardPaths::findExecutable(u"hugo"_s);
    if (!runHugo || hugo.isEmpty()) {
        std::printf("hugo: skipped (%s)\n", runHugo ? "not installed" : "--no-hugo");
        return 0;
    }
    const QString hugoSite = scratch.path() + u"/hugo"_s;
    writeHugoSite(hugoSite, count);
    QElapsedTimer hugoClock;
    hugoClock.start();
    const pid_t child = fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        const QByteArray program = hugo.toLocal8Bit();
        const QByteArray source = hugoSite.toLocal8Bit();
        const QByteArray target = (hugoSite + u"/public"_s).toLocal8Bit();
        execl(program.constData(), "hugo", "--quiet", "-s", source.constData(), "-d", target.constData(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage children {};
    wait4(child, &status, 0, &children);
    const double theirs = double(hugoClock.nsecsElapsed()) / 1e9;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("hugo: failed (status %d)\n", status);
        return 0;
    }
    std::printf("hugo: %.3f s, peak memory %.1f MiB\n", theirs, double(children.ru_maxrss) / 1024.0);
    std::printf("ratio (vorlet / hugo): first %.2f, second %.2f\n", times[0] / theirs, times[1] / theirs);
    return 0;
}
