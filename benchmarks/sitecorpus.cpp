/*
 * Supplies the input and the measuring for benchmarks that compare hugo with this application's
 * own site builder. Posts come either from a formula or from a folder of Markdown files, and both
 * routes end in the same Post list. That list then goes two ways: writeHugoSite writes each post's
 * original text, front matter included, while makeBenchSite puts the parsed title, date, tags and
 * body into models. runChild times an external program, and the counting functions tell how many
 * files a folder holds or had changed.
 */
#include "sitecorpus.h"

#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <sitebuild/sitefiles.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTimeZone>

#include <algorithm>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;
using namespace Vorlet;

// generatedPosts indexes this list modulo 10, so its length and those moduli must change together.
static const QStringList tagNames{u"walks"_s, u"birds"_s, u"machines"_s, u"trees"_s, u"rivers"_s,
                                  u"hills"_s, u"music"_s, u"books"_s, u"tools"_s, u"weather"_s};

static QString generatedBody(int i)
{
    // Each arg call fills the lowest-numbered marker left, everywhere it occurs, so the calls must
    // stay in this order. For i = 10 the day is 10, the previous note 9, the Wren count 10 % 7 = 3
    // and the Kestrel count 10 % 3 = 1.
    return u"A note about day %1 with a [link to the map](https://example.org/map/%1) and another to "
           "[the previous note](../%2/).\n\n"
           "| Bird | Count |\n|------|------:|\n| Wren | %3 |\n| Kestrel | %4 |\n\n"
           "```\nlog --day %1 --since dawn\n```\n\nSome *emphasis* and **strong** words to finish.\n"_s
        .arg(i)
        .arg(i - 1)
        .arg(i % 7)
        .arg(i % 3);
}

QList<Post> generatedPosts(int count)
{
    QList<Post> posts;
    for (int i = 0; i < count; ++i) {
        Post post;
        post.fileName = u"note-%1.md"_s.arg(i);
        post.title = u"Note %1"_s.arg(i);
        // Widening to qint64 before multiplying keeps the seconds from overflowing an int, which
        // would happen from i = 596,524 on. Note 25 falls on 2 January 2020 at 10:00 UTC.
        post.date = QDateTime(QDate(2020, 1, 1), QTime(9, 0), QTimeZone::utc()).addSecs(qint64(i) * 3600);
        // The choice depends on i alone, so every run gives the same tags, and the pattern repeats
        // every ten posts. For i = 2 the indexes are 2, 7 and 6: machines, books and music.
        post.tags = {tagNames.at(i % 10), tagNames.at((i * 3 + 1) % 10), tagNames.at((i * 7 + 2) % 10)};
        post.body = generatedBody(i);
        // The separator carries the inner quotes and the template the outer two, so the joined
        // tags come out as a list of quoted strings.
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
    // The lazy group stops at the first closing "---" line, so a later rule in the body is not
    // taken for the end of the front matter. The dot has to match newlines for the group to span
    // several lines.
    static const QRegularExpression front(u"\\A---\\r?\\n(.*?)\\r?\\n---\\r?\\n"_s,
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = front.match(post.original);
    if (!match.hasMatch())
        return std::nullopt;
    post.body = post.original.mid(match.capturedEnd());
    // Removes one pair of matching quotes; the size check keeps a lone quote character from
    // counting as both ends of a pair.
    const auto unquoted = [](QString text) {
        text = text.trimmed();
        if (text.size() >= 2 && (text.front() == u'"' || text.front() == u'\'') && text.back() == text.front())
            text = text.mid(1, text.size() - 2);
        return text;
    };
    bool inTags = false;
    for (const QString &line : match.captured(1).split(u'\n')) {
        // Only lines directly after an empty "tags:" value count as items. The first line of
        // another kind clears inTags and is then read as an ordinary key.
        if (inTags && line.trimmed().startsWith(u"- "_s)) {
            post.tags.append(unquoted(line.trimmed().mid(2)));
            continue;
        }
        inTags = false;
        // Splitting at the first colon leaves later ones in the value, so "date:
        // 2021-03-04T10:00:00Z" keeps its whole time.
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        const QString key = line.left(colon).trimmed();
        const QString value = line.mid(colon + 1).trimmed();
        if (key == u"title"_s) {
            post.title = unquoted(value);
        } else if (key == u"date"_s) {
            // Text that does not parse as a date and time is tried as a date alone, at midnight
            // UTC. If that fails too, the date stays invalid and the post is rejected at the end.
            post.date = QDateTime::fromString(unquoted(value), Qt::ISODate);
            if (!post.date.isValid())
                post.date = QDateTime(QDate::fromString(unquoted(value), Qt::ISODate), QTime(0, 0), QTimeZone::utc());
        } else if (key == u"tags"_s) {
            if (value.startsWith(u'[')) {
                // The brackets are cut off before the split, and empty parts are skipped, so "[]"
                // adds no tag. A comma separates tags even inside quotes.
                for (const QString &tag : value.mid(1).chopped(1).split(u',', Qt::SkipEmptyParts))
                    post.tags.append(unquoted(tag));
            } else if (value.isEmpty()) {
                inTags = true;
            } else {
                post.tags.append(unquoted(value));
            }
        }
    }
    // Title and date are required, while a post without tags is accepted.
    if (post.title.isEmpty() || !post.date.isValid())
        return std::nullopt;
    return post;
}

QList<Post> corpusPosts(const QString &folder)
{
    QList<Post> posts;
    QDirIterator files(folder, {u"*.md"_s, u"*.markdown"_s}, QDir::Files, QDirIterator::Subdirectories);
    QStringList paths;
    while (files.hasNext())
        paths.append(files.next());
    // QDirIterator promises no order, so sorting makes the posts come in the same order on every
    // run.
    paths.sort();
    for (const QString &path : std::as_const(paths)) {
        if (std::optional<Post> post = corpusPost(path))
            posts.append(*post);
        else
            std::fprintf(stderr, "skipped (no title or date in its front matter): %s\n", qPrintable(path));
    }
    return posts;
}

void writeText(const QString &path, const QString &text)
{
    // QFile does not create missing folders, so the parent path is made first. An existing file is
    // replaced; if opening fails, nothing is written and the caller gets no sign of it.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
}

// Layouts as a hugo user writes them: each list paginates the pages it was given (no lookup
// repeated on every pager page), ten per page, title and date per entry as the Plain template
// shows them; tag pages, the tags page and the site's feed.
void writeHugoSite(const QString &root, const QList<Post> &posts)
{
    // Only the home page has RSS among its outputs, which gives the site one feed; sections, the
    // tags page and tag pages are HTML alone.
    writeText(root + u"/config.toml"_s, u"baseURL = 'https://example.org/'\ntitle = 'Bench Notes'\n"
                                        "paginate = 10\ndisableKinds = ['sitemap', 'robotsTXT']\n"
                                        "[taxonomies]\n  tag = 'tags'\n"
                                        "[outputs]\n  home = ['HTML', 'RSS']\n  section = ['HTML']\n"
                                        "  taxonomy = ['HTML']\n  term = ['HTML']\n"_s);
    const QString head = u"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>{{ .Title }}</title>"
                         "<link rel=\"stylesheet\" href=\"/style.css\"></head><body>"_s;
    // This fragment reads $p, so a layout using it must set $p to a paginator first, as list.html
    // and index.html do.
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
    // The original text is written rather than the body, because hugo takes title, date and tags
    // from the front matter.
    for (const Post &post : posts)
        writeText(root + u"/content/posts/"_s + post.fileName, post.original);
}

int countFiles(const QString &folder)
{
    int files = 0;
    // Hidden files are counted, folders themselves are not.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++files;
    }
    return files;
}

int countFilesChangedSince(const QString &folder, const QDateTime &since)
{
    int files = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The comparison goes by modification time, so a file rewritten with the same content
        // counts as changed.
        if (it.fileInfo().lastModified() >= since)
            ++files;
    }
    return files;
}

Model::MyVorletModel *makeBenchSite(const QString &work, const QList<Post> &posts)
{
    QDir(work).mkpath(u"library/Vorlet"_s);
    // The setting names the folder above "Vorlet", while the paths below include it. It is stored
    // through QSettings, so it applies to the whole process and outlasts this call.
    QSettings().setValue(QString::fromLatin1(Model::URLUtils::libraryLocationKey), QString(work + u"/library"_s));
    const QString library = work + u"/library/Vorlet"_s;
    for (const auto &entry : SiteTemplates::VorletSiteTemplates::builtInTemplates()) {
        if (entry.name == u"Plain"_s && entry.base)
            (void)Render::SiteFiles::copyFolder(*entry.base, library + u"/Templates/Plain"_s);
    }
    const QDateTime start(QDate(2020, 1, 1), QTime(9, 0), QTimeZone::utc());
    auto *site = new Model::MyVorletModel(Model::newMyVorletRecord(QUuid::createUuid(), u"Bench Notes"_s, u"Generated."_s,
                                                       u"k51qzi5uqu5dlvj2baxnqndepeb86cbk3ng7n3i46uzyxzyqj2xjonzllnv0v8"_s,
                                                       start, start, std::nullopt, u"Plain"_s));
    // Keyed by tag, so a tag used by many posts is entered once for the site.
    Model::StringMap siteTags;
    for (const Post &post : posts)
        for (const QString &tag : post.tags)
            siteTags.insert(tag, tag);
    site->update([&](Model::MyVorletRecord &r) { r.tags = siteTags; });
    QDir().mkpath(site->articlesPath());
    QList<Model::MyArticleModel *> articles;
    for (const Post &post : posts) {
        Model::MyArticleRecord record;
        record.article.id = QUuid::createUuid();
        record.article.title = post.title;
        record.article.content = post.body;
        record.article.created = post.date;
        // The link is the article's id in upper case between slashes, without the braces QUuid
        // adds by default.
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
    site->setArticles(articles);
    for (Model::MyArticleModel *article : articles)
        QDir().mkpath(article->publicBasePath());
    return site;
}

ChildRun runChild(const QStringList &arguments)
{
    // Owns the bytes that argv points into, so it must live until execv. The first argument must
    // be the program's path, as execv does not search PATH.
    QList<QByteArray> storage;
    for (const QString &argument : arguments)
        storage.append(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    QElapsedTimer clock;
    clock.start();
    // The argument arrays are built before the fork, leaving the child only system calls to make.
    const pid_t child = fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and the nonzero code makes ok false.
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    // wait4 reports the usage of this child alone, where getrusage would merge all children waited
    // for. Linux gives ru_maxrss in KiB, so 204,800 becomes 200 MiB. A child ended by a signal has
    // not exited normally and counts as failed.
    wait4(child, &status, 0, &usage);
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0, double(clock.nsecsElapsed()) / 1e9,
            double(usage.ru_maxrss) / 1024.0};
}
