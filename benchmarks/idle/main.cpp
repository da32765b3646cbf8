// What the application and its node cost while nobody uses them: CPU seconds, wake-ups
// (voluntary context switches of the threads there at the end) and bytes read from the disk, of each
// process over some minutes at rest, once it has started and settled, and what each used from
// its start until then. Four libraries: an empty one; five sites with two published folders of
// 20,000 files each; fifty published sites of 1,000 posts; one published site of 10,000 posts
// (each post's page held pinned by the node).
//
//   bench_idle [--minutes M] [--settle S] [--only empty|folders|sites50|site10k] [--auto-publish]
//              [--build DIR]
//
// M defaults to 3, S (seconds waited after the node is ready, before measuring) to 30. With
// --auto-publish the folders' monitors are on. --build runs the application and node of another
// build folder (an older one, to compare). Each library lives in a home of its own with a
// node repository that knows no bootstrap peers, so nothing is dialled off this machine. The
// application wants a session bus: run it under dbus-run-session.

#include <folders/folderbookmark.h>
#include <folders/publishedfolderfiles.h>
#include <folders/vorletpublishedfolder.h>
#include <folders/vorletpublishedservicestore.h>
#include <model/myarticlerecord.h>
#include <model/myvorletrecord.h>
#include <platform/jsonsettings.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;

// The build whose application and node run: this one, or another given with --build.
static QString buildFolder = QStringLiteral(VORLET_BINARY_DIR);

static QString nodeExecutable()
{
    const QString cpu = QSysInfo::currentCpuArchitecture();
    const bool arm = cpu == u"arm64"_s || cpu == u"aarch64"_s;
    return buildFolder + u"/bin/resources/ipfs-"_s + (arm ? u"arm64"_s : u"amd64"_s) + u"-0.15.bin"_s;
}

static QProcessEnvironment homeEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/.config"_s);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/.local/share"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home + u"/.cache"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, home + u"/run"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.remove(u"IPFS_PATH"_s);
    return env;
}

static bool runNode(const QString &repo, const QStringList &arguments, QByteArray *out = nullptr)
{
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"IPFS_PATH"_s, repo);
    node.setProcessEnvironment(env);
    node.start(nodeExecutable(), arguments);
    if (!node.waitForFinished(60'000) || node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0)
        return false;
    if (out)
        *out = node.readAllStandardOutput().trimmed();
    return true;
}

// --- the library, written by a child whose home is the library's --------------------------------

static void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Sites of `posts` posts each; with `published`, every post has its page in the site's public
// folder, which the node holds pinned, as after a first build and publish.
static void prepareSites(const QString &home, int sites, int posts, bool published)
{
    const QString library = home + u"/Documents/Vorlet"_s;
    const QString repo = home + u"/.local/share/Vorlet/Vorlet/ipfs"_s;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int s = 0; s < sites; ++s) {
        const QUuid id = QUuid::createUuid();
        const QString idText = id.toString(QUuid::WithoutBraces).toUpper();
        QByteArray ipns;
        if (!runNode(repo, {u"key"_s, u"gen"_s, idText}, &ipns))
            qFatal("key gen failed");
        const Model::MyVorletRecord record = Model::newMyVorletRecord(
            id, u"Site %1"_s.arg(s + 1), u"A site at rest."_s, QString::fromUtf8(ipns), now, now, std::nullopt, u"Plain"_s);
        const QString folder = library + u"/My/"_s + idText;
        const QString publicFolder = library + u"/Public/"_s + idText;
        QDir().mkpath(folder + u"/Articles"_s);
        QDir().mkpath(folder + u"/Drafts"_s);
        if (!Model::saveMyVorletRecord(record, folder + u"/vorlet.json"_s))
            qFatal("cannot write a site record");
        for (int i = 0; i < posts; ++i) {
            Model::MyArticleRecord article;
            article.article.id = QUuid::createUuid();
            article.article.title = u"Post %1"_s.arg(i + 1);
            article.article.content = u"Some words of post %1."_s.arg(i + 1);
            article.article.created = now.addSecs(-3600 * (i + 1));
            const QString articleId = article.article.id.toString(QUuid::WithoutBraces).toUpper();
            article.own.link = u"/"_s + articleId + u"/"_s;
            QDir().mkpath(publicFolder + u"/"_s + articleId);
            if (published)
                writeFile(publicFolder + u"/"_s + articleId + u"/index.html"_s,
                          u"<html><body><h1>Post %1</h1><p>Some words of post %1.</p></body></html>\n"_s.arg(i + 1).toUtf8());
            if (!Model::saveMyArticleRecord(article, folder + u"/Articles/"_s + articleId + u".json"_s))
                qFatal("cannot write an article record");
        }
        if (published) {
            writeFile(publicFolder + u"/index.html"_s, "<html><body>Site</body></html>\n");
            if (!runNode(repo, {u"add"_s, u"-r"_s, u"-Q"_s, publicFolder}))
                qFatal("cannot add a public folder to the node");
        }
    }
}

static void beginPreparing()
{
    QCoreApplication::setApplicationName(u"Vorlet"_s);
    QCoreApplication::setOrganizationName(u"Vorlet"_s);
    installSettingsFormat();
}

static int prepareFolders(const QString &home)
{
    beginPreparing();
    const QString library = home + u"/Documents/Vorlet"_s;
    const QString repo = home + u"/.local/share/Vorlet/Vorlet/ipfs"_s;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    prepareSites(home, 5, 20, false);
    QList<Folders::VorletPublishedFolder> published;
    for (int f = 0; f < 2; ++f) {
        const QString root = home + u"/Shared/folder-%1"_s.arg(f + 1);
        for (int d = 0; d < 200; ++d) {
            const QString sub = root + u"/part-%1"_s.arg(d);
            QDir().mkpath(sub);
            for (int i = 0; i < 100; ++i)
                writeFile(sub + u"/file-%1.txt"_s.arg(i), "a file that stays as it is\n");
        }
        // Published after its last change: a look at it reads the whole tree.
        QThread::sleep(2);
        Folders::VorletPublishedFolder entry{QUuid::createUuid(), QUrl::fromLocalFile(root), now.addSecs(-7200),
                                             QDateTime::currentDateTimeUtc(), std::nullopt};
        QByteArray ipns;
        if (!runNode(repo, {u"key"_s, u"gen"_s, entry.keyName()}, &ipns))
            qFatal("key gen failed");
        entry.publishedLink = QString::fromUtf8(ipns);
        const Result<Folders::FolderBookmark> bookmark = Folders::FolderBookmark::make(root);
        if (!bookmark)
            qFatal("cannot make a bookmark");
        QSettings().setValue(QString::fromLatin1(Folders::VorletPublishedServiceStore::bookmarkPrefix) + entry.keyName(),
                             QString::fromUtf8(bookmark->toData()));
        published.append(entry);
    }
    if (!Folders::PublishedFolderFiles(library).saveHistory(published))
        qFatal("cannot write the published folders");
    if (qEnvironmentVariableIsSet("BENCH_IDLE_AUTO_PUBLISH"))
        QSettings().setValue(QString::fromLatin1(Folders::VorletPublishedServiceStore::autoPublishKey), true);
    QSettings().sync();
    return 0;
}

static int prepare(const QString &library, const QString &home)
{
    if (library == u"folders"_s)
        return prepareFolders(home);
    beginPreparing();
    if (library == u"sites50"_s)
        prepareSites(home, 50, 1000, true);
    else if (library == u"site10k"_s)
        prepareSites(home, 1, 10'000, true);
    else
        return 2;
    return 0;
}

// --- the measurement ------------------------------------------------------------------------------

struct Sample
{
    double cpuSeconds = 0;
    qint64 wakeUps = 0;
    QHash<QString, qint64> threadWakeUps; // by thread id
    qint64 readBytes = 0; // from the disk (or its cache misses)
    qint64 readCalls = 0;
    // Pages of mapped files (the program, its libraries) read back from the disk: what the
    // process reads without asking for a file, when the system needed their memory meanwhile.
    qint64 majorFaults = 0;
};

static QByteArray readProc(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

static qint64 field(const QByteArray &text, const QByteArray &name)
{
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().toLongLong();
    }
    return 0;
}

static Sample sample(qint64 pid)
{
    Sample out;
    const QByteArray stat = readProc(u"/proc/%1/stat"_s.arg(pid));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double tick = double(::sysconf(_SC_CLK_TCK));
    if (fields.size() > 12)
        out.cpuSeconds = (fields.at(11).toLongLong() + fields.at(12).toLongLong()) / tick;
    if (fields.size() > 9)
        out.majorFaults = fields.at(9).toLongLong();
    for (const QString &task : QDir(u"/proc/%1/task"_s.arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        out.threadWakeUps.insert(task, field(readProc(u"/proc/%1/task/%2/status"_s.arg(pid).arg(task)),
                                             "voluntary_ctxt_switches:"));
    const QByteArray io = readProc(u"/proc/%1/io"_s.arg(pid));
    out.readBytes = field(io, "read_bytes:");
    out.readCalls = field(io, "syscr:");
    return out;
}

static QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QString &task : QDir(u"/proc/%1/task"_s.arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QByteArray &child : readProc(u"/proc/%1/task/%2/children"_s.arg(pid).arg(task)).split(' ')) {
            if (child.trimmed().toLongLong() > 0)
                children.append(child.trimmed().toLongLong());
        }
    }
    return children;
}

// `library` is the kind of library the home holds: empty, folders, sites50 or site10k.
static bool measure(const QString &name, const QString &library, int minutes, int settleSeconds, bool autoPublish)
{
    QTemporaryDir home(QDir::tempPath() + u"/bench_idle-XXXXXX"_s);
    const QString path = home.path();
    QDir().mkpath(path + u"/run"_s);
    QFile::setPermissions(path + u"/run"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString repo = path + u"/.local/share/Vorlet/Vorlet/ipfs"_s;
    QDir().mkpath(repo);
    if (!runNode(repo, {u"init"_s}) || !runNode(repo, {u"config"_s, u"Bootstrap"_s, u"[]"_s, u"--json"_s})) {
        std::printf("%s: the node repository could not be made\n", qPrintable(name));
        return false;
    }
    if (library != u"empty"_s) {
        QProcess child;
        QProcessEnvironment env = homeEnvironment(path);
        if (autoPublish)
            env.insert(u"BENCH_IDLE_AUTO_PUBLISH"_s, u"1"_s);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {u"--build"_s, buildFolder, u"--prepare"_s, library, path});
        if (!child.waitForFinished(1'800'000) || child.exitCode() != 0) {
            std::printf("%s: the library could not be made\n", qPrintable(name));
            return false;
        }
    }

    QProcess app;
    QProcessEnvironment env = homeEnvironment(path);
    env.insert(u"QT_LOGGING_RULES"_s, u"IPFSDaemon.debug=true"_s);
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(buildFolder + u"/bin/vorlet"_s);
    if (!app.waitForStarted(10'000)) {
        std::printf("%s: the application did not start\n", qPrintable(name));
        return false;
    }
    QByteArray log;
    const QDeadlineTimer ready(120'000);
    while (!log.contains("Daemon is ready") && app.state() == QProcess::Running && !ready.hasExpired()) {
        app.waitForReadyRead(200);
        log += app.readAll();
    }
    if (!log.contains("Daemon is ready")) {
        // Another node on this machine may take the port the application chose meanwhile.
        std::printf("%s: the node did not get ready; its last words:\n%s\n", qPrintable(name),
                    log.right(2000).constData());
        app.kill();
        app.waitForFinished();
        return false;
    }
    // The output is read all along, so the application never waits on a full pipe.
    const auto waitFor = [&app](int seconds) {
        const QDeadlineTimer until(qint64(seconds) * 1000);
        while (!until.hasExpired() && app.state() == QProcess::Running) {
            app.waitForReadyRead(int(qMin<qint64>(500, qMax<qint64>(1, until.remainingTime()))));
            app.readAll();
        }
    };
    waitFor(settleSeconds);
    const qint64 appPid = app.processId();
    const QList<qint64> nodes = childrenOf(appPid);
    QList<std::pair<QString, qint64>> processes{{u"app"_s, appPid}};
    for (const qint64 node : nodes)
        processes.append({u"node"_s, node});
    QList<Sample> before;
    for (const auto &process : std::as_const(processes))
        before.append(sample(process.second));
    waitFor(minutes * 60);
    std::printf("\n%s: %d min at rest after %d s\n", qPrintable(name), minutes, settleSeconds);
    // What each process used from its start until it had settled.
    for (qsizetype i = 0; i < processes.size(); ++i)
        std::printf("  %-5s CPU from its start until settled %.2f s, disk reads %lld bytes\n",
                    qPrintable(processes.at(i).first), before.at(i).cpuSeconds, qlonglong(before.at(i).readBytes));
    Sample total;
    for (qsizetype i = 0; i < processes.size(); ++i) {
        const Sample after = sample(processes.at(i).second);
        // Threads that are there at the end: what they did since the start, or since they began.
        qint64 wakeUps = 0;
        for (auto it = after.threadWakeUps.cbegin(); it != after.threadWakeUps.cend(); ++it)
            wakeUps += it.value() - before.at(i).threadWakeUps.value(it.key(), 0);
        const Sample d{after.cpuSeconds - before.at(i).cpuSeconds, wakeUps, {},
                       after.readBytes - before.at(i).readBytes, after.readCalls - before.at(i).readCalls,
                       after.majorFaults - before.at(i).majorFaults};
        std::printf("  %-5s CPU %.2f s, wake-ups %lld (%.1f/s), disk reads %lld bytes (major page faults %lld), "
                    "read calls %lld\n",
                    qPrintable(processes.at(i).first), d.cpuSeconds, qlonglong(d.wakeUps),
                    double(d.wakeUps) / (minutes * 60.0), qlonglong(d.readBytes), qlonglong(d.majorFaults),
                    qlonglong(d.readCalls));
        total.cpuSeconds += d.cpuSeconds;
        total.wakeUps += d.wakeUps;
        total.readBytes += d.readBytes;
    }
    std::printf("  total CPU %.2f s, wake-ups %lld, disk reads %lld bytes\n", total.cpuSeconds, qlonglong(total.wakeUps),
                qlonglong(total.readBytes));
    std::fflush(stdout);
    app.terminate();
    if (!app.waitForFinished(60'000)) {
        app.kill();
        app.waitForFinished();
    }
    return true;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    int minutes = 3;
    int settle = 30;
    bool autoPublish = false;
    QString only;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--prepare"_s && i + 2 < arguments.size())
            return prepare(arguments.at(i + 1), arguments.at(i + 2));
        if (argument == u"--minutes"_s && i + 1 < arguments.size())
            minutes = qMax(1, arguments.at(++i).toInt());
        else if (argument == u"--settle"_s && i + 1 < arguments.size())
            settle = qMax(0, arguments.at(++i).toInt());
        else if (argument == u"--only"_s && i + 1 < arguments.size())
            only = arguments.at(++i);
        else if (argument == u"--auto-publish"_s)
            autoPublish = true;
        else if (argument == u"--build"_s && i + 1 < arguments.size())
            buildFolder = arguments.at(++i);
    }
    // A library whose node did not start is made again, up to three times.
    const auto measured = [&](const QString &name, const QString &library) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (measure(name, library, minutes, settle, autoPublish))
                return true;
        }
        return false;
    };
    bool ok = true;
    if (only.isEmpty() || only == u"empty"_s)
        ok = measured(u"empty library"_s, u"empty"_s) && ok;
    if (only.isEmpty() || only == u"folders"_s)
        ok = measured(u"5 sites, 2 published folders of 20,000 files"_s, u"folders"_s) && ok;
    if (only.isEmpty() || only == u"sites50"_s)
        ok = measured(u"50 published sites of 1,000 posts"_s, u"sites50"_s) && ok;
    if (only.isEmpty() || only == u"site10k"_s)
        ok = measured(u"one published site of 10,000 posts"_s, u"site10k"_s) && ok;
    return ok ? 0 : 1;
}
