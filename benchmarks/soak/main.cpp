// The application in long use through its local API: posts one after the other and from many
// clients at once, edits, deletes, rebuilds while posts arrive and publishes with the node on,
// for some minutes. It prints the application's and the node's resident memory, open file
// descriptors and threads at the start (the site made, no post yet), once the posts are in and
// their builds have settled, and at the end (the edits, deletes and publishes done and settled),
// every failed request, whether the application crashed, and whether every post is listed once
// by the API and is in the site the node published last (asked of the node's gateway).
//
//   bench_soak [--minutes M] [--posts N] [--clients C] [--restart] [--build DIR]
//
// M defaults to 10 (the whole run, the work included), N to 1000 (half sent one after the other,
// half by C clients at once, C defaulting to 8). With --restart the application quits once the
// posts are in and starts again on its library, and the edits, deletes and publishes go to that
// started library ("library" is then the figure to hold the end to). The application runs in a home of its own with
// a node repository that knows no bootstrap peers, so nothing is dialled off this machine. It
// wants a session bus and a secret service: run it as the tests run (dbus-run-session with an
// unlocked keyring).

#include "../takeoption.h"
#include "apphome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

static QString buildFolder = QStringLiteral(VORLET_BINARY_DIR);
static const QByteArray passcode = "soak-passcode";

static QString nodeExecutable()
{
    const QString cpu = QSysInfo::currentCpuArchitecture();
    const bool arm = cpu == u"arm64"_s || cpu == u"aarch64"_s;
    return buildFolder + u"/bin/resources/ipfs-"_s + (arm ? u"arm64"_s : u"amd64"_s) + u"-0.15.bin"_s;
}

static QProcessEnvironment homeEnvironment(const QString &home)
{
    QProcessEnvironment env = appHomeEnvironment(home);
    env.insert(u"VORLET_RESOURCES_DIR"_s, buildFolder + u"/bin/resources"_s);
    return env;
}

static bool runNode(const QString &repo, const QStringList &arguments, QByteArray *out = nullptr, int ms = 60'000)
{
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"IPFS_PATH"_s, repo);
    node.setProcessEnvironment(env);
    node.start(nodeExecutable(), arguments);
    if (!node.waitForFinished(ms) || node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0)
        return false;
    if (out)
        *out = node.readAllStandardOutput();
    return true;
}

static int freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

static QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- the HTTP client --------------------------------------------------------------------------

struct Answer
{
    int status = 0; // 0: no answer
    QByteArray body;
};

static QByteArray multipart(const QList<std::pair<QByteArray, QByteArray>> &fields)
{
    QByteArray body;
    for (const auto &[name, value] : fields)
        body += "--b\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    return body + "--b--\r\n";
}

// One request on a connection of its own; any thread.
static Answer request(int port, const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                      int ms = 180'000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return {};
    QByteArray head = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                      + "Authorization: Basic " + QByteArray("Vorlet:" + passcode).toBase64() + "\r\n";
    if (!body.isEmpty())
        head += "Content-Type: multipart/form-data; boundary=b\r\n";
    socket.write(head + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray reply;
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        reply += socket.readAll();
    }
    reply += socket.readAll();
    Answer answer;
    if (reply.startsWith("HTTP/1.1 "))
        answer.status = reply.mid(9, 3).toInt();
    answer.body = reply.mid(reply.indexOf("\r\n\r\n") + 4);
    return answer;
}

// --- what the processes use ---------------------------------------------------------------------

struct Use
{
    qint64 rssKiB = 0;
    int descriptors = 0;
    int threads = 0;
};

static Use useOf(qint64 pid)
{
    Use use;
    const QString status = QString::fromLatin1(readFile(u"/proc/%1/status"_s.arg(pid)));
    for (const QString &line : status.split(u'\n')) {
        if (line.startsWith(u"VmRSS:"_s))
            use.rssKiB = line.mid(6).trimmed().split(u' ').constFirst().toLongLong();
        else if (line.startsWith(u"Threads:"_s))
            use.threads = line.mid(8).trimmed().toInt();
    }
    use.descriptors = int(QDir(u"/proc/%1/fd"_s.arg(pid)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
    return use;
}

static qint64 childOf(qint64 pid)
{
    const QByteArray children = readFile(u"/proc/%1/task/%1/children"_s.arg(pid)).trimmed();
    return children.isEmpty() ? 0 : children.split(' ').constFirst().toLongLong();
}

static void printUse(const char *when, qint64 app, qint64 node)
{
    const Use a = useOf(app);
    const Use n = node ? useOf(node) : Use{};
    std::printf("%-6s app: RSS %7.1f MiB, %4d descriptors, %3d threads | node: RSS %7.1f MiB, %4d descriptors, %3d threads\n",
                when, double(a.rssKiB) / 1024, a.descriptors, a.threads, double(n.rssKiB) / 1024, n.descriptors,
                n.threads);
    std::fflush(stdout);
}

// --- the run ------------------------------------------------------------------------------------

struct Tally
{
    QMutex mutex;
    QStringList failures;
    std::atomic<int> requests = 0;

    void note(const QByteArray &what, const Answer &answer)
    {
        ++requests;
        if (answer.status == 200)
            return;
        const QMutexLocker lock(&mutex);
        failures << QString::fromUtf8(what + ": " + (answer.status ? QByteArray::number(answer.status) : "no answer")
                                      + ' ' + answer.body.left(160));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    const auto option = [&arguments](const QString &name, int fallback) {
        const QString value = takeOption(arguments, name);
        return value.isEmpty() ? fallback : value.toInt();
    };
    const int minutes = option(u"--minutes"_s, 10);
    const int posts = option(u"--posts"_s, 1000);
    const int clients = option(u"--clients"_s, 8);
    const bool restart = arguments.removeAll(u"--restart"_s) > 0;
    if (const QString build = takeOption(arguments, u"--build"_s); !build.isEmpty())
        buildFolder = build;
    QElapsedTimer clock;
    clock.start();
    const QDeadlineTimer runEnds{std::chrono::minutes(minutes)};

    // The home: runtime folder, an offline node repository, the API on a free port, its passcode.
    QTemporaryDir home;
    const QString root = home.path();
    QDir().mkpath(root + u"/run"_s);
    QFile::setPermissions(root + u"/run"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString repo = root + u"/.local/share/Vorlet/Vorlet/ipfs"_s;
    QDir().mkpath(repo);
    if (!runNode(repo, {u"init"_s}) || !runNode(repo, {u"config"_s, u"Bootstrap"_s, u"[]"_s, u"--json"_s})) {
        std::fprintf(stderr, "cannot make the node's repository\n");
        return 1;
    }
    const int port = freePort();
    QDir().mkpath(root + u"/.config/Vorlet"_s);
    {
        QFile settings(root + u"/.config/Vorlet/Vorlet.json"_s);
        settings.open(QIODevice::WriteOnly);
        settings.write(QJsonDocument(QJsonObject{{u"VorletSettingsAPIEnabledKey"_s, true},
                                                 {u"VorletSettingsAPIPortKey"_s, QString::number(port)},
                                                 {u"VorletSettingsAPIUsesPasscodeKey"_s, false}})
                           .toJson());
    }
    {
        QProcess store;
        store.start(u"secret-tool"_s, {u"store"_s, u"--label=Vorlet API passcode"_s, u"user"_s,
                                       u"VorletSettingsAPIPasscodeKey"_s, u"server"_s,
                                       qEnvironmentVariable("VORLET_KEYCHAIN_SERVICE", u"app.vorlet.Vorlet"_s),
                                       u"type"_s, u"base64"_s});
        store.waitForStarted();
        store.write(passcode.toBase64());
        store.closeWriteChannel();
        if (!store.waitForFinished(20'000) || store.exitCode() != 0)
            std::fprintf(stderr, "warning: the API passcode could not be stored (no secret service?)\n");
    }

    const QString logPath = root + u"/app.log"_s;
    QProcess vorlet;
    vorlet.setProcessEnvironment(homeEnvironment(root));
    vorlet.setProcessChannelMode(QProcess::MergedChannels);
    qint64 appPid = 0;
    qint64 nodePid = 0;
    // Starts the application (again, on the same home and log) and waits for its node and API.
    const auto startApp = [&] {
        vorlet.setStandardOutputFile(logPath, QIODevice::Append);
        const qsizetype logBefore = readFile(logPath).size();
        vorlet.start(buildFolder + u"/bin/vorlet"_s, {});
        if (!vorlet.waitForStarted()) {
            std::fprintf(stderr, "the application did not start\n");
            return false;
        }
        appPid = vorlet.processId();
        const auto up = [&] {
            const QByteArray log = readFile(logPath).mid(logBefore);
            return log.contains("Daemon is ready") && log.contains("API server started");
        };
        const QDeadlineTimer ready(120'000);
        while (!ready.hasExpired() && vorlet.state() == QProcess::Running && !up())
            QThread::msleep(100);
        if (vorlet.state() != QProcess::Running || ready.hasExpired()) {
            std::fprintf(stderr, "the application did not come up:\n%s\n", readFile(logPath).right(3000).constData());
            return false;
        }
        nodePid = childOf(appPid);
        return true;
    };
    if (!startApp())
        return 1;
    Tally tally;

    const Answer created = request(port, "POST", "/v0/vorlets/my", multipart({{"name", "Soak"}}));
    tally.note("create site", created);
    const QByteArray site = QJsonDocument::fromJson(created.body).object().value(u"description"_s).toString().toLatin1();
    if (site.isEmpty()) {
        std::fprintf(stderr, "no site was made\n");
        return 1;
    }
    const QByteArray articles = "/v0/vorlets/my/" + site + "/articles";
    QThread::sleep(5);
    std::printf("soak: %d posts (%d one after the other, %d by %d clients), %d min, load %s", posts, posts / 2,
                posts - posts / 2, clients, minutes, readFile(u"/proc/loadavg"_s).constData());
    printUse("start", appPid, nodePid);

    // Who sent what: the ids the API gave for each title.
    QMutex idsMutex;
    QHash<QByteArray, QString> ids;
    std::atomic<int> sent = 0;
    const auto postOne = [&](int n) {
        const QByteArray title = "Soak post " + QByteArray::number(n);
        const Answer answer = request(port, "POST", articles,
                                      multipart({{"title", title}, {"content", "Post " + QByteArray::number(n) + " of the soak."}}));
        tally.note("post " + QByteArray::number(n), answer);
        if (answer.status == 200) {
            const QMutexLocker lock(&idsMutex);
            ids.insert(title, QJsonDocument::fromJson(answer.body).object().value(u"description"_s).toString());
        }
        ++sent;
    };
    // Rebuilds and publishes asked for while posts arrive, on threads of their own.
    std::atomic<bool> working = true;
    std::atomic<int> rebuilds = 0;
    std::atomic<int> publishes = 0;
    std::thread sideWork([&] {
        int nextAt = posts / 21;
        while (working) {
            if (sent >= nextAt && rebuilds < 20) {
                const int round = ++rebuilds;
                tally.note("rebuild " + QByteArray::number(round),
                           request(port, "POST", "/v0/vorlets/my/" + site,
                                   multipart({{"about", "Round " + QByteArray::number(round) + " of the soak"}})));
                tally.note("publish", request(port, "POST", "/v0/vorlets/my/" + site + "/publish"));
                ++publishes;
                nextAt += posts / 21;
            }
            QThread::msleep(50);
        }
    });

    QElapsedTimer phase;
    phase.start();
    for (int n = 0; n < posts / 2; ++n)
        postOne(n);
    const double sequentialSeconds = double(phase.restart()) / 1000;
    {
        std::atomic<int> next = posts / 2;
        std::vector<std::thread> senders;
        for (int c = 0; c < clients; ++c)
            senders.emplace_back([&] {
                for (int n = next++; n < posts; n = next++)
                    postOne(n);
            });
        for (std::thread &sender : senders)
            sender.join();
    }
    const double parallelSeconds = double(phase.restart()) / 1000;
    working = false;
    sideWork.join();
    const QString problemRecord = root + u"/Documents/Vorlet/My/"_s + QString::fromLatin1(site) + u"/buildProblem.json"_s;
    const auto settle = [&] {
        const QDeadlineTimer settled(180'000);
        while (!settled.hasExpired() && readFile(problemRecord).contains("\"unfinished\""))
            QThread::msleep(200);
        QThread::sleep(10);
    };
    settle();
    printUse("posted", appPid, nodePid);
    if (restart) {
        // The rest of the work on a started library: the application quits and starts again, and
        // what it uses once that library is loaded is the figure the end is held to.
        ::kill(pid_t(appPid), SIGTERM);
        if (!vorlet.waitForFinished(60'000) || vorlet.exitStatus() != QProcess::NormalExit) {
            std::fprintf(stderr, "the application did not end at the quit before its restart\n");
            return 2;
        }
        if (!startApp())
            return 2;
        QThread::sleep(10);
        printUse("library", appPid, nodePid);
    }

    // Edits and deletes of posts picked at random.
    QList<QByteArray> titles = ids.keys();
    std::sort(titles.begin(), titles.end());
    QRandomGenerator random(7);
    QSet<QByteArray> deleted;
    QHash<QByteArray, QByteArray> edited; // title -> its new content marker
    for (int i = 0; i < 100 && !titles.isEmpty(); ++i) {
        const QByteArray title = titles.at(random.bounded(int(titles.size())));
        const QByteArray marker = "edited-" + QByteArray::number(i);
        tally.note("edit " + title, request(port, "POST", articles + '/' + ids.value(title).toLatin1(),
                                            multipart({{"content", "Now " + marker + '.'}})));
        edited.insert(title, marker);
    }
    for (int i = 0; i < 50 && titles.size() > 1; ++i) {
        const QByteArray title = titles.takeAt(random.bounded(int(titles.size())));
        tally.note("delete " + title, request(port, "DELETE", articles + '/' + ids.value(title).toLatin1()));
        deleted.insert(title);
    }
    const double changeSeconds = double(phase.restart()) / 1000;

    // The rest of the run: a publish and a listing now and then, as a user's day goes on.
    while (!runEnds.hasExpired() && vorlet.state() == QProcess::Running) {
        tally.note("list", request(port, "GET", articles));
        QThread::sleep(20);
        tally.note("publish", request(port, "POST", "/v0/vorlets/my/" + site + "/publish"));
        ++publishes;
        QThread::sleep(20);
    }
    // Settled: no build under way, and a last publish of everything.
    settle();
    const QByteArray publishedBefore = readFile(logPath);
    tally.note("last publish", request(port, "POST", "/v0/vorlets/my/" + site + "/publish"));
    ++publishes;
    const QDeadlineTimer published(180'000);
    while (!published.hasExpired() && readFile(logPath).count("Published vorlet") <= publishedBefore.count("Published vorlet"))
        QThread::msleep(200);
    QThread::sleep(20);
    const bool crashedBefore = vorlet.state() != QProcess::Running;
    if (!crashedBefore)
        printUse("end", appPid, nodePid);

    // Every post listed once, each deleted one not at all, and each edit in the listing.
    int listedOnce = 0, missing = 0, doubled = 0, deletedListed = 0, editsMissing = 0;
    const Answer list = request(port, "GET", articles);
    tally.note("final list", list);
    QHash<QString, int> listed;
    QHash<QString, QString> contentOf;
    for (const QJsonValue &entry : QJsonDocument::fromJson(list.body).array()) {
        const QString title = entry.toObject().value(u"title"_s).toString();
        ++listed[title];
        contentOf.insert(title, entry.toObject().value(u"content"_s).toString());
    }
    for (auto it = ids.cbegin(); it != ids.cend(); ++it) {
        const int count = listed.value(QString::fromUtf8(it.key()));
        if (deleted.contains(it.key()))
            deletedListed += count > 0;
        else if (count == 1)
            ++listedOnce;
        else if (count == 0)
            ++missing;
        else
            ++doubled;
    }
    for (auto it = edited.cbegin(); it != edited.cend(); ++it)
        if (!deleted.contains(it.key()) && !contentOf.value(QString::fromUtf8(it.key())).contains(QString::fromUtf8(it.value())))
            ++editsMissing;

    // The site the node published last, through the node's gateway: each post's page is in it,
    // no deleted one is.
    int reached = 0, notReached = 0, deletedPublished = 0;
    const QByteArray record = readFile(root + u"/Documents/Vorlet/My/"_s + QString::fromLatin1(site) + u"/vorlet.json"_s);
    const QString cid = QJsonDocument::fromJson(record).object().value(u"lastPublishedCID"_s).toString();
    const QString gatewayAddress = QJsonDocument::fromJson(readFile(repo + u"/config"_s))
                                       .object().value(u"Addresses"_s).toObject().value(u"Gateway"_s).toString();
    const int gateway = gatewayAddress.section(u'/', -1).toInt();
    const bool listedByNode = !cid.isEmpty() && gateway > 0;
    for (auto it = ids.cbegin(); listedByNode && it != ids.cend(); ++it) {
        const QByteArray page = "/ipfs/" + cid.toLatin1() + '/' + it.value().toUpper().toLatin1() + '/';
        const bool in = request(gateway, "GET", page, {}, 30'000).status == 200;
        if (deleted.contains(it.key()))
            deletedPublished += in;
        else
            (in ? reached : notReached)++;
    }

    // The end: the application ends by itself on SIGTERM, neither crashed nor aborted.
    ::kill(pid_t(appPid), SIGTERM);
    const bool ended = vorlet.waitForFinished(30'000);
    const bool crashed = crashedBefore || !ended || vorlet.exitStatus() != QProcess::NormalExit
                         || (vorlet.exitCode() != 0 && vorlet.exitCode() != 128 + SIGTERM);

    std::printf("work: sequential %.1f s, parallel %.1f s, edits and deletes %.1f s; %d rebuilds, %d publishes, "
                "%d requests in %.1f min\n",
                sequentialSeconds, parallelSeconds, changeSeconds, int(rebuilds), int(publishes), int(tally.requests),
                double(clock.elapsed()) / 60000);
    std::printf("crashes: %d (exit status %d, code %d)\n", crashed ? 1 : 0, int(vorlet.exitStatus()), vorlet.exitCode());
    std::printf("failed requests: %d\n", int(tally.failures.size()));
    for (const QString &failure : std::as_const(tally.failures).mid(0, 20))
        std::printf("  %s\n", qUtf8Printable(failure));
    std::printf("posts sent %d, answered with an id %d; listed once %d, missing %d, listed twice or more %d; "
                "deleted but listed %d; edits not in the listing %d\n",
                posts, int(ids.size()), listedOnce, missing, doubled, deletedListed, editsMissing);
    std::printf("published site %s (gateway port %d): posts in it %d, not in it %d, deleted but in it %d\n",
                cid.isEmpty() ? "(none)" : qUtf8Printable(cid), gateway, reached,
                notReached, deletedPublished);
    std::printf("segfaults in the log: %d\n", int(readFile(logPath).count("Segmentation fault")));
    std::printf("load at the end: %s", readFile(u"/proc/loadavg"_s).constData());
    const bool whole = !crashed && listedByNode && missing == 0 && doubled == 0 && deletedListed == 0 && notReached == 0 && deletedPublished == 0;
    return whole && tally.failures.isEmpty() ? 0 : 2;
}
