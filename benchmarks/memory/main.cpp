// The resident memory of the central store once it has loaded a library, as the application
// loads it at start: a generated library of 50 sites x 1,000 posts by default (each post a few
// paragraphs of Markdown with a link, a table and a code block, and its rendered HTML, as a
// built site's records hold them). The load runs in a child process of its own, so the
// generation costs it nothing; it prints the resident memory (VmRSS) and its peak (VmHWM) after
// the load, how many posts hold their text in memory, the same once every post's text has been
// read, with the time that took (what a site render or a rebuild reads again), and once that
// text has gone again unused (after a second here, 30 s in the application).
// VORLET_BENCH_KEEP=1 keeps the library; --library reads one kept before (the folder that holds
// "Vorlet") instead of generating one.
//
//   bench_library_memory [sites] [posts per site] [--library DIR]

#include "../takeoption.h"
#include "../../tests/store/librarystoreservices.h" // the library's own loaders, as the store tests use them

#include <model/jsoncoder.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <platform/jsonsettings.h>
#include <render/md2html.h>
#include <store/vorletstore.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <optional>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

// A line "Name:   1234 kB" of /proc/self/status, in KiB.
static qint64 statusKiB(const QByteArray &name)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(name + ':')))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

static QString mib(qint64 kib)
{
    return QString::number(double(kib) / 1024.0, 'f', 1) + u" MiB"_s;
}

static QString paragraph(int seed)
{
    QString text;
    for (int i = 0; i < 45; ++i)
        text += u"word"_s + QString::number((seed * 31 + i) % 997) + u' ';
    return text;
}

static QString postBody(int i)
{
    QString body = u"A note about day %1 with a [link to the map](https://example.org/map/%1).\n\n"_s.arg(i);
    for (int p = 0; p < 7; ++p)
        body += paragraph(i + p) + u"\n\n"_s;
    body += u"| Bird | Count |\n|------|------:|\n| Wren | %1 |\n| Kestrel | %2 |\n\n"
            "```\nlog --day %3 --since dawn\n```\n\nSome *emphasis* and **strong** words to finish.\n"_s
                .arg(i % 7)
                .arg(i % 3)
                .arg(i);
    return body;
}

static bool generate(const QString &myRoot, int sites, int posts)
{
    for (int s = 0; s < sites; ++s) {
        MyVorletRecord site = newMyVorletRecord(QUuid::createUuid(), u"Site "_s + QString::number(s),
                                                paragraph(s), u"k51qzi5uqu5d"_s + QString::number(s),
                                                JSONCoder::dateFromReferenceSeconds(725760000.5 + s),
                                                JSONCoder::dateFromReferenceSeconds(725860000.25 + s),
                                                std::nullopt, u"Plain"_s);
        const QString base = myRoot + u'/' + JSONCoder::encodeUuid(site.id);
        if (!QDir().mkpath(base + u"/Articles"_s) || !QDir().mkpath(base + u"/Drafts"_s)
            || !saveMyVorletRecord(site, base + u"/vorlet.json"_s))
            return false;
        QFile ops(base + u"/ops.json"_s);
        if (!ops.open(QIODevice::WriteOnly) || ops.write("{}") != 2)
            return false;
        ops.close();
        for (int a = 0; a < posts; ++a) {
            MyArticleRecord record;
            record.article.id = QUuid::createUuid();
            record.article.title = u"Note "_s + QString::number(a);
            record.article.content = postBody(a);
            record.article.created = JSONCoder::dateFromReferenceSeconds(725900000.125 + a * 3600);
            record.article.attachments = QStringList{u"photo.jpg"_s};
            record.own.link = u'/' + JSONCoder::encodeUuid(record.article.id) + u'/';
            record.own.summary = paragraph(a).left(120);
            record.own.contentRendered = Vorlet::Render::md2html(record.article.content);
            record.own.tags = StringMap{{u"travel"_s, u"Travel"_s}};
            record.own.cids = StringMap{{u"photo.jpg"_s, u"QmPhoto"_s + QString::number(a)}};
            const QString path = base + u"/Articles/"_s + JSONCoder::encodeUuid(record.article.id) + u".json"_s;
            if (!saveMyArticleRecord(record, path))
                return false;
        }
    }
    return true;
}

static qint64 bytesUnder(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

// The child: the store over `libraryParent`/Vorlet, as the application starts it.
static int measure(const QString &libraryParent)
{
    QTextStream out(stdout);
    QSettings().setValue(QString::fromLatin1(URLUtils::libraryLocationKey), libraryParent);
    const qint64 before = statusKiB("VmRSS");
    QElapsedTimer wall;
    wall.start();
    int result = 0;
    {
        Vorlet::Store::VorletStore store(StoreTest::libraryStoreServices());
        QEventLoop loop;
        QObject::connect(&store, &Vorlet::Store::VorletStore::loaded, &loop, &QEventLoop::quit);
        if (!store.isLoaded())
            loop.exec();
        const double loadMs = double(wall.nsecsElapsed()) / 1e6;
        // What the load left for the event loop (deferred deletions, queued signals).
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();

        qsizetype posts = 0;
        qsizetype inMemory = 0;
        for (const MyVorletModel *site : store.myVorlets()) {
            for (const MyArticleModel *article : site->articles().value_or(QList<MyArticleModel *>())) {
                ++posts;
                inMemory += article->isBodyLoaded() ? 1 : 0;
            }
        }
        const qint64 loaded = statusKiB("VmRSS");
        const qint64 peak = statusKiB("VmHWM");
        out << "load:      " << QString::number(loadMs, 'f', 0) << " ms, " << store.myVorlets().size()
            << " sites, " << posts << " posts, " << inMemory << " with their text in memory" << Qt::endl;
        out << "after load: resident " << mib(loaded) << " (" << mib(loaded - before)
            << " more than before the load), peak " << mib(peak) << Qt::endl;

        // The text goes again once unused: here after a second instead of 30.
        MyArticleModel::setBodyKeepTime(std::chrono::seconds(1));
        qint64 characters = 0;
        QElapsedTimer reading;
        reading.start();
        for (const MyVorletModel *site : store.myVorlets()) {
            for (const MyArticleModel *article : site->articles().value_or(QList<MyArticleModel *>()))
                characters += article->content().size() + article->fields().contentRendered.value_or(QString()).size();
        }
        const double readMs = double(reading.nsecsElapsed()) / 1e6;
        out << "every post's text read on one thread (" << characters / 1'000'000 << " M characters) in "
            << QString::number(readMs, 'f', 0) << " ms (" << QString::number(readMs * 1000 / qMax<qsizetype>(posts, 1), 'f', 0)
            << " us a post): resident " << mib(statusKiB("VmRSS")) << Qt::endl;
        QTimer::singleShot(2500, &loop, &QEventLoop::quit);
        loop.exec();
        qsizetype stillInMemory = 0;
        for (const MyVorletModel *site : store.myVorlets()) {
            for (const MyArticleModel *article : site->articles().value_or(QList<MyArticleModel *>()))
                stillInMemory += article->isBodyLoaded() ? 1 : 0;
        }
        out << "once unused: " << stillInMemory << " posts with their text in memory, resident "
            << mib(statusKiB("VmRSS")) << Qt::endl;
        if (posts == 0)
            result = 1;
    }
    QSettings().remove(QString::fromLatin1(URLUtils::libraryLocationKey));
    return result;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // settings of its own, not the user's
    Vorlet::installSettingsFormat();
    QStringList arguments = app.arguments().mid(1);
    const auto option = [&arguments](const QString &name) { return takeOption(arguments, name); };
    if (const QString parent = option(u"--measure"_s); !parent.isEmpty())
        return measure(parent);

    const QString library = option(u"--library"_s);
    const int sites = arguments.size() > 0 ? arguments[0].toInt() : 50;
    const int posts = arguments.size() > 1 ? arguments[1].toInt() : 1000;
    QTextStream out(stdout);
    QTemporaryDir dir;
    dir.setAutoRemove(!qEnvironmentVariableIsSet("VORLET_BENCH_KEEP"));
    const QString parent = library.isEmpty() ? dir.path() : QDir(library).absolutePath();
    const QString myRoot = parent + u"/Vorlet/My"_s;
    if (library.isEmpty()) {
        out << "Generating " << sites << " sites x " << posts << " posts in " << parent << "..." << Qt::endl;
        if (!generate(myRoot, sites, posts)) {
            out << "Could not write the library." << Qt::endl;
            return 1;
        }
    }
    out << "records on disk: " << mib(bytesUnder(myRoot) / 1024) << Qt::endl;

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {u"--measure"_s, parent});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        out << "The load failed." << Qt::endl;
        return 1;
    }
    return 0;
}
