// The road of one changed article to its published name record, beside the road a hugo user
// takes: for a site of N generated articles (1,000 and 5,000 by default), once the site was
// built and published before, one article changes and is
//   ours:   built (its pages, then the site's pages, as a send does), its public folder added to
//           the node (`add -r --cid-version=1`, its blocks synced) and the root published under
//           the node's key (`name publish`, offline: no peer to tell);
//   anchor: built by hugo (the whole site, as hugo does), hugo's output added with the
//           JavaScript importer (ipfs-unixfs-importer, CID version 1, raw leaves, blocks in
//           memory) - run.sh installs it into the build folder.
// Each side runs as child processes of its own, one after the other, in pairs; the medians and
// ranges of the runs are printed with the time of each step, the machine's load and the ratio.
// Everything lives in a temporary folder removed at the end.
//
//     bench_publish [N ...] [--runs R]

#include "../median.h"
#include "../sitecorpus.h"

#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <platform/jsonsettings.h>
#include <platform/releaselater.h>
#include <sitebuild/articlebuild.h>
#include <sitebuild/sitebuildhooks.h>
#include <sitebuild/siterebuild.h>
#include <sitebuild/siterender.h>
#include <templatestore/templatestore.h>

#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace Vorlet;

namespace {

// What an earlier add recorded of files changed less than this before it began is not trusted
// (the node's add cache); a site's files are older than that at a publish after the last one.
constexpr int SettleMs = 2200;

struct Steps
{
    double build = 0;
    double add = 0;
    double publish = 0;
    double total() const { return build + add + publish; }
};

// Runs the node program with `arguments` on the repository `repo`: its standard output, trimmed,
// or nothing when it failed.
std::optional<QByteArray> runNode(const QString &repo, const QStringList &arguments)
{
    QProcess node;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"IPFS_PATH"_s, repo);
    node.setProcessEnvironment(environment);
    node.start(QString::fromUtf8(VORLET_IPFS_EXECUTABLE), arguments);
    if (!node.waitForFinished(600'000) || node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0) {
        std::fprintf(stderr, "node %s: %s\n", qPrintable(arguments.join(u' ')), node.readAllStandardError().constData());
        return std::nullopt;
    }
    return node.readAllStandardOutput().trimmed();
}

QString changedContent(const QString &content, int run)
{
    return content + u"\n\nA line added in round %1.\n"_s.arg(run);
}

// --- the child that sends one changed article ---------------------------------------------------

int runOurs(const QString &work, int size, int run)
{
    const QList<Post> posts = generatedPosts(size);
    Model::MyVorletModel &site = *makeBenchSite(work, posts);
    Render::SiteBuildHooks hooks;
    hooks.templateNamed = [](const QString &name) { return Render::TemplateStore::shared().templateNamed(name); };
    hooks.updateStatus = {};
    hooks.notifyRebuilt = {};
    hooks.cids = [](const QString &) -> Result<QString> { return fail(ErrorCode::Node, u"no node"_s); };
    QLoggingCategory::setFilterRules(u"*.debug=false\n*.info=false"_s);

    // Before: the site built and published once.
    const auto rebuilt = QCoro::waitFor(Render::SiteRebuild::rebuild(site, hooks));
    if (!rebuilt || rebuilt->failed > 0) {
        std::fprintf(stderr, "the first build failed\n");
        return 1;
    }
    const QString repo = work + u"/repo"_s;
    const QString folder = site.publicBasePath();
    const QStringList add{u"add"_s, u"-r"_s, folder, u"--cid-version=1"_s, u"--quieter"_s};
    if (!runNode(repo, {u"init"_s}))
        return 1;
    QThread::msleep(SettleMs);
    if (!runNode(repo, add))
        return 1;

    Model::MyArticleModel *article = site.articles()->at(site.articles()->size() / 2);
    article->updateArticle([&](Model::ArticleFields &fields) { fields.content = changedContent(fields.content, run); });
    // Converted again by the build, as a send converts the text it sends.
    article->update([](Model::MyArticleFields &fields) { fields.contentRendered.reset(); });
    Steps steps;
    // Whole seconds on some file systems: files of the earlier build are older than that.
    QThread::msleep(1100);
    const QDateTime editStart = QDateTime::currentDateTimeUtc();
    QElapsedTimer clock;
    clock.start();
    if (!QCoro::waitFor(Render::ArticleBuild::savePublic(*article, hooks, {}))
        || !QCoro::waitFor(Render::SiteRender::savePublic(site, hooks))) {
        std::fprintf(stderr, "the build failed\n");
        return 1;
    }
    steps.build = double(clock.nsecsElapsed()) / 1e9;
    const int rewritten = countFilesChangedSince(folder, editStart);
    clock.restart();
    const auto root = runNode(repo, add);
    if (!root)
        return 1;
    steps.add = double(clock.nsecsElapsed()) / 1e9;
    clock.restart();
    if (!runNode(repo, {u"name"_s, u"publish"_s, u"--allow-offline"_s, QString::fromLatin1(*root)}))
        return 1;
    steps.publish = double(clock.nsecsElapsed()) / 1e9;
    writeText(work + u"/result"_s,
              u"%1 %2 %3 %4 %5"_s.arg(steps.build, 0, 'f', 4).arg(steps.add, 0, 'f', 4).arg(steps.publish, 0, 'f', 4)
                  .arg(countFiles(folder)).arg(rewritten));
    std::fflush(nullptr);
    _exit(0); // the models and files are thrown away with the process
}

} // namespace

int main(int argc, char **argv)
{
    // As the application sets its allocator up.
    keepLargeBlocksApart();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"VorletBench"_s);
    installSettingsFormat();

    QList<int> sizes;
    int runs = 3;
    QString childFolder;
    int childRun = 0;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--runs"_s && i + 1 < arguments.size())
            runs = qMax(1, arguments.at(++i).toInt());
        else if (argument == u"--child"_s && i + 2 < arguments.size()) {
            childFolder = arguments.at(++i);
            childRun = arguments.at(++i).toInt();
        } else if (argument.toInt() > 0)
            sizes.append(argument.toInt());
    }
    if (sizes.isEmpty())
        sizes = {1000, 5000};
    if (!childFolder.isEmpty())
        return runOurs(childFolder, sizes.first(), childRun);

    const QString hugo = QStandardPaths::findExecutable(u"hugo"_s);
    const QString node = QStandardPaths::findExecutable(u"node"_s);
    const QString npm = QString::fromUtf8(PUBLISH_BENCH_NPM);
    const QString importer = npm + u"/jsadd.mjs"_s;
    bool anchor = !hugo.isEmpty() && !node.isEmpty() && QFileInfo::exists(npm + u"/node_modules/ipfs-unixfs-importer"_s);
    if (!anchor)
        std::printf("anchor: hugo, node or the JavaScript importer missing (run.sh installs it); only our side runs\n");
    else {
        QFile::remove(importer);
        QFile::copy(QString::fromUtf8(PUBLISH_BENCH_SOURCE) + u"/jsadd.mjs"_s, importer);
    }
    std::printf("working in %s, %d runs each, medians\n", qPrintable(QDir::tempPath()), runs);

    QTemporaryDir scratchRoot(QDir::tempPath() + u"/bench_publish-XXXXXX"_s);
    for (const int size : std::as_const(sizes)) {
        QDir scratch(scratchRoot.filePath(QString::number(size)));
        QDir().mkpath(scratch.path());
        QList<Post> posts = generatedPosts(size);
        const QString hugoSite = scratch.filePath(u"hugo"_s);
        const QString hugoOut = hugoSite + u"/public"_s;
        const QStringList hugoBuild{hugo, u"--quiet"_s, u"-s"_s, hugoSite, u"-d"_s, hugoOut};
        if (anchor) {
            writeHugoSite(hugoSite, posts);
            anchor = runChild(hugoBuild).ok;
        }
        const double loadBefore = loadAverage();
        QList<double> build, add, publish, ours, hugoTimes, jsTimes, theirs;
        int ourFiles = 0;
        int rewrittenFiles = 0;
        for (int run = 0; run < runs; ++run) {
            const QString work = scratch.filePath(u"vorlet-%1"_s.arg(run));
            const ChildRun child = runChild({QCoreApplication::applicationFilePath(), QString::number(size),
                                             u"--child"_s, work, QString::number(run)});
            QFile result(work + u"/result"_s);
            if (!child.ok || !result.open(QIODevice::ReadOnly)) {
                std::printf("vorlet: the road failed\n");
                return 1;
            }
            const QList<QByteArray> values = result.readAll().split(' ');
            const Steps steps{values.value(0).toDouble(), values.value(1).toDouble(), values.value(2).toDouble()};
            build.append(steps.build);
            add.append(steps.add);
            publish.append(steps.publish);
            ours.append(steps.total());
            ourFiles = values.value(3).toInt();
            rewrittenFiles = values.value(4).toInt();
            QDir(work).removeRecursively();
            if (!anchor)
                continue;
            // The same article changes on hugo's side.
            Post &post = posts[size / 2];
            post.original = changedContent(post.original, run);
            writeText(hugoSite + u"/content/posts/"_s + post.fileName, post.original);
            const ChildRun built = runChild(hugoBuild);
            const ChildRun added = runChild({node, importer, hugoOut});
            if (!built.ok || !added.ok) {
                std::printf("anchor: failed\n");
                anchor = false;
                continue;
            }
            hugoTimes.append(built.seconds);
            jsTimes.append(added.seconds);
            theirs.append(built.seconds + added.seconds);
        }
        std::printf("\narticles: %d, load %.2f before and %.2f after (medians, lowest-highest of %d runs)\n", size,
                    loadBefore, loadAverage(), runs);
        std::printf("vorlet: %s, %d files, %d written by the edit\n", medianAndRange(ours).c_str(), ourFiles,
                    rewrittenFiles);
        std::printf("  build %s, add and sync %s, publish %s\n", medianAndRange(build).c_str(),
                    medianAndRange(add).c_str(), medianAndRange(publish).c_str());
        if (anchor) {
            std::printf("anchor: %s, %d files\n", medianAndRange(theirs).c_str(), countFiles(hugoOut));
            std::printf("  hugo %s, JavaScript add %s\n", medianAndRange(hugoTimes).c_str(),
                        medianAndRange(jsTimes).c_str());
            std::printf("ratio (vorlet / anchor): %.2f\n", median(ours) / median(theirs));
        }
        scratch.removeRecursively();
    }
    return 0;
}
