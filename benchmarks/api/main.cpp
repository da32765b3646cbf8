// Drives the local API with 64 concurrent clients for 10 s: the site list (an authorised read
// that hops to the GUI thread) and one public file (streamed from disk), then prints requests
// per second and the 99th percentile latency of each. Usage: bench_api [clients] [seconds]
// With --build, times the site build through the API beside the menu's Rebuild instead
// (sitebuildbench.h): bench_api --build [posts ...] [--runs R]

#include "../../tests/store/librarystoreservices.h" // the library's own loaders, as the store tests use them
#include "sitebuildbench.h"

#include <api/apisettings.h>
#include <api/articlework.h>
#include <api/sitework.h>
#include <api/vorletapi.h>
#include <api/vorletapihelper.h>
#include <model/jsoncoder.h>
#include <model/myvorletmodel.h>
#include <model/myvorletrecord.h>
#include <model/urlutils.h>
#include <platform/jsonsettings.h>
#include <store/storeservices.h>
#include <store/vorletstore.h>

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using Clock = std::chrono::steady_clock;

// What drive() collects for each client, and again for all of them merged. Latencies hold only
// replies with status 200, so failed requests affect neither the rate nor the percentile.
struct Run
{
    std::vector<double> latenciesMs;
    int failures = 0;
};

static Run drive(int port, const std::string &path, bool authorised, int clients, int seconds)
{
    // Sized before a thread starts and never resized, so each client writes to its own element
    // without a lock.
    std::vector<Run> runs(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    // One deadline for all clients, looked at only between requests: a request begun just before
    // it still runs to its end and is counted.
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (int c = 0; c < clients; ++c) {
        // The references stay valid because drive() joins every thread before it returns; the
        // index is copied, as the loop goes on changing it.
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            if (authorised)
                client.set_basic_auth("Vorlet", "bench-passcode-0123456789");
            while (Clock::now() < end) {
                const auto start = Clock::now();
                const auto reply = client.Get(path.c_str());
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (!reply || reply->status != 200)
                    ++runs[size_t(c)].failures;
                else
                    runs[size_t(c)].latenciesMs.push_back(ms);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // Merged only after the joins, when no client writes any more.
    Run all;
    for (const Run &run : runs) {
        all.latenciesMs.insert(all.latenciesMs.end(), run.latenciesMs.begin(), run.latenciesMs.end());
        all.failures += run.failures;
    }
    // report() picks the percentile by position, so the order matters.
    std::sort(all.latenciesMs.begin(), all.latenciesMs.end());
    return all;
}

static void report(const char *what, const Run &run, int seconds)
{
    // With 1000 latencies, 999 * 0.99 = 989.01 gives index 989, the 990th smallest. The empty case
    // is tested first, since size() - 1 would wrap around to a huge number.
    const double p99 = run.latenciesMs.empty() ? 0 : run.latenciesMs[size_t(double(run.latenciesMs.size() - 1) * 0.99)];
    std::printf("%-28s %9.0f requests/s   p99 %7.2f ms   failures %d\n", what, double(run.latenciesMs.size()) / seconds, p99,
                run.failures);
}

int main(int argc, char *argv[])
{
    // Qt picks its platform plugin while the application object is constructed, so this has to
    // come first; a value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the site build draws (covers, grids)
    // removeAll() both finds the option and takes it out, and mid(1) drops the program's name,
    // which leaves only what runSiteBuildBench() reads.
    if (QStringList arguments = QCoreApplication::arguments(); arguments.removeAll(u"--build"_s) > 0) {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(u"VorletBench"_s);
        installSettingsFormat();
        return runSiteBuildBench(arguments.mid(1));
    }
    const int clients = argc > 1 ? std::atoi(argv[1]) : 64;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    QStandardPaths::setTestModeEnabled(true);
    installSettingsFormat();
    QTemporaryDir library;
    QSettings settings;
    settings.setValue(QString::fromLatin1(Model::URLUtils::libraryLocationKey), library.path());
    settings.setValue(QString::fromLatin1(Api::ApiSettings::enabledKey), true);
    // Port 0 conventionally asks the system for a free port; the clients take the real number from
    // helper.port() below.
    settings.setValue(QString::fromLatin1(Api::ApiSettings::portKey), u"0"_s);
    settings.sync();

    // One site as the application stores it, with a 64 KiB public file.
    const QUuid id = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const Model::MyVorletRecord record = Model::newMyVorletRecord(id, u"Bench"_s, u"About"_s, u"k51bench"_s, now, now,
                                                                  std::nullopt, u"Plain"_s);
    const QString folder = Model::MyVorletModel::myRootPath() + u'/' + Model::JSONCoder::encodeUuid(id);
    QDir().mkpath(folder + u"/Articles"_s);
    QDir().mkpath(folder + u"/Drafts"_s);
    // The record has to be on disk before the store is constructed further down, as the store
    // loads the site from there.
    if (!Model::saveMyVorletRecord(record, folder + u"/vorlet.json"_s))
        return 1;
    const QString publicFolder = Model::MyVorletModel::publicRootPath() + u'/' + Model::JSONCoder::encodeUuid(id);
    QDir().mkpath(publicFolder + u"/assets"_s);
    QFile file(publicFolder + u"/assets/style.css"_s);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(QByteArray(64 * 1024, 'a'));
    file.close();

    // Declared in order of dependence, each object being handed to a later one, so that they are
    // destroyed in the reverse order, the helper first.
    Store::VorletStore store(StoreTest::libraryStoreServices());
    Api::SiteWork work(store, {});
    Api::ArticleWork articles(work);
    Api::VorletAPI api(work, articles);
    Api::VorletAPIHelper helper(api, {});
    // Must be the same text that drive() sends as the basic auth password.
    helper.passcode().remember(u"bench-passcode-0123456789"_s);
    QObject::connect(&store, &Store::VorletStore::myVorletsChanged, &app, [&] {
        api.updateMyVorlets(store.myVorlets());
        helper.relaunchServer();
        // With the server not up or no site loaded yet, nothing is measured; a later change of the
        // site list tries again.
        if (!helper.waitForRelaunches() || !helper.isRunning() || store.myVorlets().isEmpty())
            return;
        const int port = helper.port();
        const std::string site = "/v0/vorlets/my/" + Model::JSONCoder::encodeUuid(id).toStdString();
        // The clients run on their own threads while this one answers the GUI hops.
        std::thread bench([&app, port, site, clients, seconds] {
            std::printf("%d clients, %d s each\n", clients, seconds);
            report("GET /v0/vorlets/my", drive(port, "/v0/vorlets/my", true, clients, seconds), seconds);
            report("GET public file (64 KiB)", drive(port, site + "/public/assets/style.css", false, clients, seconds), seconds);
            // Called from the bench thread, so the quit is queued to the application's own thread,
            // where it ends exec() below.
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit);
        });
        // Joining here would block the very thread that has to answer the authorised requests. As
        // the handler returns while the clients still run, the thread holds copies of the port,
        // path and counts.
        bench.detach();
    });
    return app.exec();
}
