/*
 * Times two ways of building the same generated site: an update through the API's work object and
 * a direct rebuild. runSiteBuildBench() reads the sizes and the number of runs, sets the real
 * standard output aside for its table and asks benchSize() for the timings of one size after
 * another. benchSize() writes a site to a temporary folder, loads it through a store and
 * alternates the two builds on that one loaded model, clearing the rendered content before each.
 * Both builds get the same build hooks. The first size that fails ends the bench with exit code 1.
 */
#include "sitebuildbench.h"

#include "../../tests/store/librarystoreservices.h" // the library's own loaders, as the store tests use them
#include "../median.h"
#include "../sitecorpus.h"
#include "../takeoption.h"

#include <api/sitework.h>
#include <api/siteworkhooks.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <sitebuild/siterebuild.h>
#include <store/vorletstore.h>
#include <templatestore/templatestore.h>

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;

// Every post rendered anew, as after a template change: both sides then do the same work.
static void forgetRenderedContent(Model::MyVorletModel &site)
{
    for (Model::MyArticleModel *article : site.articles().value_or(QList<Model::MyArticleModel *>()))
        article->update([](Model::MyArticleFields &fields) { fields.contentRendered.reset(); });
}

static double seconds(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e9;
}

// Seconds per build. Both lists have the same length, and equal positions come from the same
// round; the warm-up is in neither.
struct Timings
{
    QList<double> throughApi;
    QList<double> rebuilt;
};

// Gives nothing when the site cannot be saved, loaded or built.
static std::optional<Timings> benchSize(int size, int runs)
{
    // Declared first so that the folder outlives the templates and the store that use it.
    QTemporaryDir work;
    {
        // The site on disk, as the application keeps it; the store loads it from there.
        std::unique_ptr<Model::MyVorletModel> made(makeBenchSite(work.path(), generatedPosts(size)));
        if (!Publish::saveMyVorlet(*made))
            return std::nullopt;
        for (const Model::MyArticleModel *article : made->articles().value_or(QList<Model::MyArticleModel *>()))
            if (!Publish::saveMyArticle(*article))
                return std::nullopt;
    }
    Render::TemplateStore templates(work.path() + u"/library/Vorlet"_s);
    (void)templates.load();
    Store::VorletStore store(StoreTest::libraryStoreServices());
    // The signal is awaited only if loading is still going on, as one already given would never
    // come again. The timer ends the wait after two minutes, and the check for an empty list below
    // then decides.
    if (!store.isLoaded()) {
        QEventLoop loop;
        QObject::connect(&store, &Store::VorletStore::loaded, &loop, &QEventLoop::quit);
        QTimer::singleShot(120'000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (store.myVorlets().isEmpty())
        return std::nullopt;
    Model::MyVorletModel &site = *store.myVorlets().constFirst();

    Api::SiteWorkHooks hooks;
    // Holds a reference to the templates, which therefore have to outlive the hooks and everything
    // they are copied into.
    hooks.build.templateNamed = [&templates](const QString &name) { return templates.templateNamed(name); };
    // Fails at once on every call, so neither side's time includes work by a node.
    hooks.build.cids = [](const QString &) -> Result<QString> { return fail(ErrorCode::Node, u"no node"_s); };
    Api::SiteWork api(store, hooks);
    Api::SiteWork::SiteForm form;

    Timings timings;
    // Starts at -1 for the warm-up: with 3 runs the passes are -1, 0, 1 and 2, and the last three
    // are recorded.
    for (int run = -1; run < runs; ++run) {
        forgetRenderedContent(site);
        QElapsedTimer clock;
        clock.start();
        // A different text in each pass, so no update repeats the value the site already has.
        form.about = u"Run %1"_s.arg(run);
        // waitFor() runs an event loop until the coroutine is done, so work that comes back to
        // this thread can go on meanwhile.
        const Result<> modified = QCoro::waitFor(api.modifySite(site.id(), form));
        const double apiSeconds = seconds(clock);
        if (!modified) {
            std::fprintf(stderr, "the API's build failed: %s\n", qPrintable(modified.error().message));
            return std::nullopt;
        }
        // Needed a second time, because the API's build has just rendered the posts. It comes
        // before the restart, so the clearing is not timed.
        forgetRenderedContent(site);
        clock.restart();
        const Result<Render::SiteRebuild::Summary> summary = QCoro::waitFor(Render::SiteRebuild::rebuild(site, hooks.build));
        const double rebuildSeconds = seconds(clock);
        // A rebuild can return a summary and still have failures in it; its time would then not
        // compare with a full build.
        if (!summary || summary->failed > 0) {
            std::fprintf(stderr, "the Rebuild failed\n");
            return std::nullopt;
        }
        if (run < 0)
            continue; // the warm-up: the first build also writes every record
        timings.throughApi.append(apiSeconds);
        timings.rebuilt.append(rebuildSeconds);
    }
    return timings;
}

int runSiteBuildBench(QStringList arguments)
{
    const QString runsText = takeOption(arguments, u"--runs"_s);
    // Three runs when the option is missing; zero, a negative number or text that is no number
    // becomes 1, so the lists of timings are never empty.
    const int runs = runsText.isEmpty() ? 3 : qMax(1, runsText.toInt());
    QList<int> sizes;
    // Text that is no number reads as 0 and is skipped: "500 x 0 2000" gives the sizes 500 and
    // 2000.
    for (const QString &argument : std::as_const(arguments))
        if (argument.toInt() > 0)
            sizes.append(argument.toInt());
    if (sizes.isEmpty())
        sizes.append(1000);
    // The program's debug lines go to standard output, here /dev/null; its log is off (the
    // secret store's warnings too: the bench has none).
    QLoggingCategory::setFilterRules(u"*.debug=false\n*.info=false\n*.warning=false"_s);
    // Text still buffered would otherwise end up in /dev/null after the switch.
    std::fflush(stdout);
    // The duplicate keeps the original output open under another descriptor once STDOUT_FILENO is
    // pointed elsewhere.
    FILE *report = ::fdopen(::dup(STDOUT_FILENO), "w");
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    std::fprintf(report, "site build: the API's site update beside the menu's Rebuild, %d runs each, medians and ranges\n",
                 runs);
    std::fprintf(report, "%8s %10s %17s %10s %17s %12s\n", "posts", "API s", "range", "Rebuild s", "range", "API/Rebuild");
    for (const int size : std::as_const(sizes)) {
        // Shows the rows finished so far before the next size, which may take long.
        std::fflush(report);
        const std::optional<Timings> timings = benchSize(size, runs);
        if (!timings)
            return 1;
        // These are iterators into the lists, read when the row is printed. In the last column 2.4
        // s against 2.0 s gives 1.20: above 1 the API's way is the slower.
        const auto [apiLow, apiHigh] = std::minmax_element(timings->throughApi.cbegin(), timings->throughApi.cend());
        const auto [rebuildLow, rebuildHigh] = std::minmax_element(timings->rebuilt.cbegin(), timings->rebuilt.cend());
        const double api = median(timings->throughApi);
        const double rebuild = median(timings->rebuilt);
        std::fprintf(report, "%8d %10.3f %8.3f-%-8.3f %10.3f %8.3f-%-8.3f %12.2f\n", size, api, *apiLow, *apiHigh, rebuild,
                     *rebuildLow, *rebuildHigh, api / rebuild);
    }
    std::fflush(report);
    return 0;
}
