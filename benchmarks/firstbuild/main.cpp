// The whole application's first build of a site of N posts (10,000 by default), once with that
// site on screen in the main window and once with another site on screen. Each build runs in a
// child of its own, in a home of its own: the store loaded from the library, the main window
// shown (offscreen), wired as the application wires it, then the site menu's rebuild. Prints
// each run's wall time and the CPU time of the GUI thread and of the whole process, then the
// medians and how much longer the build takes with its site on screen.
//
//   bench_firstbuild [N] [--runs R]

#include "../median.h"

#include <app/appmainwindow.h>
#include <app/appshell.h>
#include <app/composeservices.h>
#include <app/vorletupdater.h>
#include <model/myarticlerecord.h>
#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>
#include <platform/jsonsettings.h>
#include <publish/vorletstatusmanager.h>
#include <store/shell/keyboardshortcuthelper.h>
#include <store/storeservices.h>
#include <store/vorletstore.h>

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;

static QString libraryRoot()
{
    return QDir::homePath() + u"/Documents/Vorlet"_s;
}

// An own site as the program stores it, its posts never built.
static void writeSite(const QString &name, int posts)
{
    const QUuid id = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Model::MyVorletRecord record = Model::newMyVorletRecord(id, name, u"A site about things."_s, QString(), now,
                                                                  now, std::nullopt, u"Plain"_s);
    const QString idText = id.toString(QUuid::WithoutBraces).toUpper();
    const QString folder = libraryRoot() + u"/My/"_s + idText;
    QDir().mkpath(folder + u"/Articles"_s);
    QDir().mkpath(folder + u"/Drafts"_s);
    if (!Model::saveMyVorletRecord(record, folder + u"/vorlet.json"_s))
        qFatal("cannot write the site record");
    for (int i = 0; i < posts; ++i) {
        Model::MyArticleRecord article;
        article.article.id = QUuid::createUuid();
        article.article.title = u"Post number %1"_s.arg(i + 1);
        article.article.content = u"Some words about post %1, with a [link](https://example.com/%1) and *emphasis*.\n\n"
                                  u"A second paragraph of post %1."_s.arg(i + 1);
        article.article.created = now.addSecs(-3600 * (i + 1));
        const QString articleId = article.article.id.toString(QUuid::WithoutBraces).toUpper();
        article.own.link = u"/"_s + articleId + u"/"_s;
        // The post's public folder is made with the post; the build fills it.
        QDir().mkpath(libraryRoot() + u"/Public/"_s + idText + u"/"_s + articleId);
        if (!Model::saveMyArticleRecord(article, folder + u"/Articles/"_s + articleId + u".json"_s))
            qFatal("cannot write an article record");
    }
}

static double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

static double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// --- the child: one build, in the home its parent gave it ----------------------------------------

static int runChild(int argc, char **argv, int posts, bool shown, const QString &resultPath)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"Vorlet"_s);
    QCoreApplication::setOrganizationName(u"Vorlet"_s);
    installSettingsFormat();
    QLoggingCategory::setFilterRules(u"*.debug=false\n*.info=false"_s);
    writeSite(u"Built"_s, posts);
    writeSite(u"Other"_s, 1);

    // The store with the library's own loaders, nothing published or fetched meanwhile.
    Store::StoreServices services = App::composeStoreServices();
    services.publish = {};
    services.updateTrafficAnalytics = {};
    services.aggregate = {};
    services.pinToStashery = {};
    services.checkStasheryPinStatus = {};
    Store::VorletStore store(services);
    if (!store.isLoaded()) {
        QEventLoop loop;
        QObject::connect(&store, &Store::VorletStore::loaded, &loop, &QEventLoop::quit);
        QTimer::singleShot(600'000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!store.isLoaded())
            qFatal("the store did not load");
    }
    Publish::VorletStatusManager statusManager;
    App::AppShell shell(store, Store::KeyboardShortcutHelper::shared(), App::VorletUpdater::shared(), statusManager,
                        App::composeServices(store));
    shell.window().resize(1280, 800);
    shell.window().show();
    Model::MyVorletModel *built = nullptr;
    Model::MyVorletModel *other = nullptr;
    for (Model::MyVorletModel *site : store.myVorlets())
        (site->name() == u"Built"_s ? built : other) = site;
    if (!built || !other)
        qFatal("the sites were not loaded");
    store.setSelectedView(Store::VorletDetailViewType::myVorlet(shown ? built : other));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();

    const double guiBefore = threadCpuSeconds();
    const double processBefore = processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    const Result<> rebuilt = QCoro::waitFor(shell.services().rebuildSite(built));
    // Changes handed to the window after the build's end are part of it.
    QCoreApplication::processEvents();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!rebuilt)
        return 1;
    QFile result(resultPath);
    if (!result.open(QIODevice::WriteOnly))
        return 1;
    result.write(QByteArray::number(seconds) + ' ' + QByteArray::number(threadCpuSeconds() - guiBefore) + ' '
                 + QByteArray::number(processCpuSeconds() - processBefore));
    return 0;
}

// --- the parent ------------------------------------------------------------------------------------

struct Run
{
    double seconds = 0;
    double guiCpu = 0;
    double cpu = 0;
};

static std::optional<Run> runOnce(int posts, bool shown)
{
    QTemporaryDir home(QDir::tempPath() + u"/bench_firstbuild-XXXXXX"_s);
    const QString path = home.path();
    QDir().mkpath(path + u"/run"_s);
    QFile::setPermissions(path + u"/run"_s, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, path);
    env.insert(u"XDG_CONFIG_HOME"_s, path + u"/.config"_s);
    env.insert(u"XDG_DATA_HOME"_s, path + u"/.local/share"_s);
    env.insert(u"XDG_CACHE_HOME"_s, path + u"/.cache"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, path + u"/run"_s);
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    QProcess child;
    child.setProcessEnvironment(env);
    // The build's progress lines are left out.
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    const QString resultPath = path + u"/result"_s;
    child.start(QCoreApplication::applicationFilePath(),
                {u"--child"_s, QString::number(posts), shown ? u"shown"_s : u"hidden"_s, resultPath});
    if (!child.waitForFinished(1'800'000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return std::nullopt;
    QFile result(resultPath);
    if (!result.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QList<QByteArray> values = result.readAll().split(' ');
    return Run{values.value(0).toDouble(), values.value(1).toDouble(), values.value(2).toDouble()};
}

int main(int argc, char **argv)
{
    for (int i = 1; i + 3 < argc; ++i) {
        if (qstrcmp(argv[i], "--child") == 0)
            return runChild(argc, argv, atoi(argv[i + 1]), qstrcmp(argv[i + 2], "shown") == 0,
                            QString::fromLocal8Bit(argv[i + 3]));
    }
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    int posts = 10'000;
    int runs = 1;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == u"--runs"_s && i + 1 < arguments.size())
            runs = qMax(1, arguments.at(++i).toInt());
        else if (arguments.at(i).toInt() > 0)
            posts = arguments.at(i).toInt();
    }
    std::printf("first build of %d posts, %d runs of each, one after the other\n", posts, runs);
    QList<double> shownSeconds, hiddenSeconds;
    for (int run = 0; run < runs; ++run) {
        for (const bool shown : {true, false}) {
            const std::optional<Run> result = runOnce(posts, shown);
            if (!result) {
                std::printf("the build with the site %s failed\n", shown ? "on screen" : "not on screen");
                return 1;
            }
            std::printf("  %-22s %8.2f s, GUI thread CPU %7.2f s, process CPU %7.2f s\n",
                        shown ? "site on screen:" : "another site on screen:", result->seconds, result->guiCpu,
                        result->cpu);
            std::fflush(stdout);
            (shown ? shownSeconds : hiddenSeconds).append(result->seconds);
        }
    }
    const double a = median(shownSeconds);
    const double b = median(hiddenSeconds);
    std::printf("medians: site on screen %.2f s, another site on screen %.2f s, ratio %.2f\n", a, b, a / b);
    return 0;
}
