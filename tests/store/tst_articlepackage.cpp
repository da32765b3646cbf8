// A post built by the site build, exported as a ".post" package and imported into a library with
// one site (at once) and with two (through the site picker); then crafted packages that must be
// refused without changing the library.

#include "store/librarystoreservices.h"
#include "librarytree.h"
#include "storefixture.h"

#include <store/articlepackage.h>

#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <model/myarticlemodel.h>
#include <model/urlutils.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <sitebuild/articlebuild.h>
#include <sitebuild/sitefiles.h>
#include <sitebuild/siterender.h>
#include <render/template.h>

#include <QBuffer>
#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QStorageInfo>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace Vorlet;
using namespace Vorlet::Model;
using namespace Vorlet::Store;
using namespace StoreFixture;

Q_DECLARE_METATYPE(Vorlet::VorletError)

static QJsonObject packageRecord(const QString &package)
{
    QFile file(package + u"/article.json"_s);
    (void)file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The site build with the library's templates; attachments get a made-up identifier (no node).
static Render::SiteBuildHooks buildHooks()
{
    Render::SiteBuildHooks hooks;
    hooks.templateNamed = [](const QString &name) {
        return Render::Template::load(Model::URLUtils::libraryPath() + u"/Templates/"_s + name);
    };
    hooks.cids = [](const QString &) -> Result<QString> { return u"QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG"_s; };
    return hooks;
}

static void installPlainTemplate(const QString &library)
{
    for (const auto &entry : SiteTemplates::VorletSiteTemplates::builtInTemplates())
        if (entry.name == u"Plain"_s && entry.base)
            QVERIFY(Render::SiteFiles::copyFolder(*entry.base, library + u"/Templates/Plain"_s));
}

class TestArticlePackage final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_packages;
    QList<MyVorletModel *> m_published; // the objects the fake publish was given

    ArticleImportServices services(VorletStore &store)
    {
        Q_UNUSED(store)
        ArticleImportServices s;
        s.buildArticle = [](MyArticleModel *article) {
            return Render::ArticleBuild::savePublic(*article, buildHooks(), {});
        };
        s.renderSite = [](MyVorletModel *site) { return Render::SiteRender::savePublic(*site, buildHooks()); };
        s.copyTemplateAssets = [](MyVorletModel &site) -> Result<> {
            const auto siteTemplate = buildHooks().templateNamed(site.record().templateName);
            return Render::SiteFiles::copyTemplateAssets(site, siteTemplate.get());
        };
        s.publish = [this](MyVorletModel *site) -> QCoro::Task<Result<>> {
            m_published.append(site);
            co_return Result<>{};
        };
        s.prewarm = [](MyArticleModel *) -> QCoro::Task<> { co_return; };
        s.scrollDelayMs = 0;
        return s;
    }

    // A post "Rain" with an attachment, built by the site build in a library of its own and
    // exported as a package; gives the package's path.
    QString makePackage(const QString &title = u"Rain"_s, const QString &content = u"It *rains*."_s,
                        const QMap<QString, QByteArray> &pictures = {}, const std::optional<QString> &hero = {})
    {
        LibrarySandbox library;
        installPlainTemplate(library.root());
        const QUuid id = writeOwnSite(library.root(), u"Weather"_s);
        Result<MyVorletModel *> loaded = Publish::loadMyVorlet(myFolder(library.root(), id));
        if (!loaded)
            qFatal("site did not load");
        std::unique_ptr<MyVorletModel> site(*loaded);
        Result<MyArticleModel *> composed = Publish::composeMyArticle(*site, title, content, std::nullopt, std::nullopt,
                                                                      QDateTime::currentDateTimeUtc().addDays(-2));
        if (!composed)
            qFatal("compose failed");
        MyArticleModel *article = *composed;
        article->update([](MyArticleFields &f) {
            f.tags = StringMap{{u"sky"_s, u"Sky"_s}};
            f.pinned = QDateTime::currentDateTimeUtc();
        });
        article->updateArticle([&](ArticleFields &f) { f.attachments = QStringList{u"notes.txt"_s} + pictures.keys(); });
        article->update([&](MyArticleFields &f) { f.heroImage = hero; });
        writeFile(article->publicBasePath() + u"/notes.txt"_s, "notes");
        for (auto it = pictures.cbegin(); it != pictures.cend(); ++it)
            writeFile(article->publicBasePath() + u'/' + it.key(), it.value());
        site->setArticles(QList<MyArticleModel *>{article});
        if (!QCoro::waitFor(Render::ArticleBuild::savePublic(*article, buildHooks(), {})))
            qFatal("build failed");
        const QString destination = m_packages.filePath(QUuid::createUuid().toString(QUuid::Id128));
        QDir().mkpath(destination);
        const Result<QString> package = ArticlePackage::exportArticle(*article, destination, true);
        if (!package)
            qFatal("export failed: %s", qPrintable(package.error().message));
        return *package;
    }

    static MyArticleModel *articleTitled(MyVorletModel *site, const QString &title)
    {
        for (MyArticleModel *article : site->articles().value_or(QList<MyArticleModel *>()))
            if (article->title() == title)
                return article;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { m_published.clear(); }

    void exportNamesAndRefusals()
    {
        const QString package = makePackage();
        QCOMPARE(QFileInfo(package).fileName(), u"Rain.post"_s);
        for (const QString &name : {u"article.json"_s, u"index.html"_s, u"notes.txt"_s})
            QVERIFY2(QFile::exists(package + u'/' + name), qPrintable(name));

        LibrarySandbox library;
        const QUuid id = writeOwnSite(library.root(), u"Weather"_s);
        std::unique_ptr<MyVorletModel> site(*Publish::loadMyVorlet(myFolder(library.root(), id)));
        MyArticleModel article(MyArticleRecord{});
        article.updateArticle([](ArticleFields &f) { f.id = QUuid::createUuid(); f.title = u"/:"_s; });
        article.setVorlet(site.get());
        QDir().mkpath(article.publicBasePath());
        // A title of removed characters only: the id names the package, never a hidden ".post".
        QCOMPARE(ArticlePackage::packageName(article, true), article.idString() + u".post"_s);
        QCOMPARE(ArticlePackage::packageName(article, false), article.idString() + u".article"_s);

        QTemporaryDir destination;
        QVERIFY(ArticlePackage::exportArticle(article, destination.path(), true));
        const Result<QString> again = ArticlePackage::exportArticle(article, destination.path(), true);
        QVERIFY(!again);
        QCOMPARE(again.error().kind, VorletError::FileExistsError);
        // A failed export (the public folder is gone) leaves nothing that blocks the next one.
        QVERIFY(QDir(article.publicBasePath()).removeRecursively());
        QTemporaryDir other;
        QVERIFY(!ArticlePackage::exportArticle(article, other.path(), false));
        QCOMPARE(libraryTree(other.path()), QStringList());
    }

    // A post whose text is no longer in memory and whose record cannot be read back is not
    // exported: the package would hold it without its text.
    void aPostWhoseTextCannotBeReadIsNotExported()
    {
        LibrarySandbox library;
        installPlainTemplate(library.root());
        const QUuid id = writeOwnSite(library.root(), u"Weather"_s);
        std::unique_ptr<MyVorletModel> site(*Publish::loadMyVorlet(myFolder(library.root(), id)));
        Result<MyArticleModel *> composed = Publish::composeMyArticle(*site, u"Rain"_s, u"It *rains*."_s, std::nullopt,
                                                                      std::nullopt, QDateTime::currentDateTimeUtc());
        QVERIFY(composed);
        const std::unique_ptr<MyArticleModel> saved(*composed); // written once, then read back as another
        QVERIFY(Publish::saveMyArticle(*saved));
        const Result<MyArticleRecord> stored = loadMyArticleRecord(saved->path());
        QVERIFY(stored);
        auto *unread = new MyArticleModel(*stored, MyArticleModel::Body::InRecord);
        site->setArticles(QList<MyArticleModel *>{unread});
        unread->setVorlet(site.get());
        QDir().mkpath(unread->publicBasePath());
        QVERIFY(QFile::remove(unread->path()));

        QTemporaryDir destination;
        const Result<QString> exported = ArticlePackage::exportArticle(*unread, destination.path(), true);
        QVERIFY(!exported);
        QVERIFY2(exported.error().message.contains(u"Rain"_s) && exported.error().message.contains(u"could not be read"_s),
                 qPrintable(exported.error().message));
        QCOMPARE(libraryTree(destination.path()), QStringList());
    }

    void importIntoTheOnlySite()
    {
        const QString package = makePackage();
        const QJsonObject exported = packageRecord(package);

        LibrarySandbox library;
        installPlainTemplate(library.root());
        writeOwnSite(library.root(), u"Notes"_s, false, {{u"Older"_s, QDateTime::currentDateTimeUtc().addDays(-9), std::nullopt, std::nullopt}});
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        QCOMPARE(store.myVorlets().size(), 1);
        QPointer<MyVorletModel> before = store.myVorlets().first();

        QSignalSpy scrolled(&NotificationCenter::instance(), &NotificationCenter::posted);
        const Result<> imported = QCoro::waitFor(
            ArticlePackage::importArticles(store, {QUrl::fromLocalFile(package), QUrl::fromLocalFile(u"/tmp/x.site"_s)},
                                           true, services(store)));
        QVERIFY2(imported, imported ? "" : qPrintable(imported.error().message + u' ' + imported.error().detail));
        QVERIFY(!store.isShowingVorletPicker());

        // The store's own object took the post and was published: no copy publishes unseen.
        MyVorletModel *site = store.myVorlets().first();
        QCOMPARE(site, before.data());
        QCOMPARE(m_published, QList<MyVorletModel *>{site});
        // What it holds is what its folder holds.
        std::unique_ptr<MyVorletModel> reloaded(Publish::loadMyVorlet(site->basePath()).value());
        QCOMPARE(reloaded->record(), site->record());
        QCOMPARE(reloaded->articles()->size(), site->articles()->size());
        MyArticleModel *article = articleTitled(site, u"Rain"_s);
        QVERIFY(article);
        QVERIFY(article->idString() != exported.value(u"id"_s).toString());
        QCOMPARE(article->fields().link, article->idString());
        QCOMPARE(article->fields().articleType, std::optional(ArticleType::Blog));
        QCOMPARE(article->article().created, JSONCoder::decodeDate(exported.value(u"created"_s)).value());
        QVERIFY(article->fields().pinned);
        QCOMPARE(article->fields().tags, std::optional(StringMap{{u"sky"_s, u"Sky"_s}}));
        QCOMPARE(site->record().tags, std::optional(StringMap{{u"sky"_s, u"Sky"_s}}));
        for (const QString &name : {u"index.html"_s, u"simple.html"_s, u"notes.txt"_s, u"article.json"_s})
            QVERIFY2(QFile::exists(article->publicBasePath() + u'/' + name), qPrintable(name));
        QVERIFY(QFile::exists(site->publicIndexPath()));
        QCOMPARE(site->articles()->first(), article); // pinned first

        // Selected, then scrolled to the top, as it is pinned.
        QCOMPARE(store.selectedView()->myVorletSite(), site);
        QCOMPARE(store.selectedArticle(), article);
        QTRY_VERIFY(std::any_of(scrolled.cbegin(), scrolled.cend(), [](const QList<QVariant> &call) {
            return call.at(0).toString() == NotificationName::scrollToTopArticleList;
        }));

        // The same package again is a copy of a post the site has.
        const Result<> twice = QCoro::waitFor(
            ArticlePackage::importArticles(store, {QUrl::fromLocalFile(package)}, true, services(store)));
        QVERIFY(!twice);
        QCOMPARE(twice.error().kind, VorletError::ImportVorletArticleError);
    }

    // The hero picture the post had comes back with it, not another of its pictures.
    void importKeepsTheHeroPicture()
    {
        const auto picture = [](QColor color, const char *format) {
            QImage image(24, 16, QImage::Format_RGB32);
            image.fill(color);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, format);
            return bytes;
        };
        const QString package = makePackage(u"Dawn"_s, u"Early."_s,
                                            {{u"forest.png"_s, picture(Qt::darkGreen, "PNG")},
                                             {u"sunrise.jpg"_s, picture(QColor(255, 160, 0), "JPEG")}},
                                            u"sunrise.jpg"_s);
        QVERIFY(packageRecord(package).value(u"heroImage"_s).toString().endsWith(u"/sunrise.jpg"_s));

        LibrarySandbox library;
        installPlainTemplate(library.root());
        writeOwnSite(library.root(), u"Notes"_s);
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        const Result<> imported =
            QCoro::waitFor(ArticlePackage::importArticles(store, {QUrl::fromLocalFile(package)}, true, services(store)));
        QVERIFY2(imported, imported ? "" : qPrintable(imported.error().message));
        MyArticleModel *article = articleTitled(store.myVorlets().first(), u"Dawn"_s);
        QVERIFY(article);
        QCOMPARE(article->fields().heroImage, std::optional<QString>(u"sunrise.jpg"_s));
        QVERIFY(packageRecord(article->publicBasePath()).value(u"heroImage"_s).toString().endsWith(u"/sunrise.jpg"_s));
    }

    void importThroughThePicker()
    {
        const QString package = makePackage();
        LibrarySandbox library;
        installPlainTemplate(library.root());
        writeOwnSite(library.root(), u"First"_s);
        const QUuid second = writeOwnSite(library.root(), u"Second"_s);
        writeOwnSite(library.root(), u"Archived"_s, true);
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        QCOMPARE(store.myVorlets().size(), 2); // archived sites are never offered

        const QList<QUrl> urls{QUrl::fromLocalFile(package)};
        QVERIFY(QCoro::waitFor(ArticlePackage::importArticles(store, urls, true, services(store))));
        QVERIFY(store.isShowingVorletPicker());
        QCOMPARE(store.importingArticleURLs, urls);
        QCOMPARE(ArticlePackage::pickerTitle(store.importingArticlesAsPosts), u"Choose Site to Import Posts"_s);

        MyVorletModel *target = nullptr;
        for (MyVorletModel *site : store.myVorlets())
            if (site->id() == second)
                target = site;
        QCoro::waitFor(ArticlePackage::chooseSite(store, target, services(store)));
        QVERIFY(!store.isShowingVorletPicker());
        QVERIFY(!store.isShowingAlert());
        for (MyVorletModel *site : store.myVorlets())
            QCOMPARE(bool(articleTitled(site, u"Rain"_s)), site->id() == second);
        QCOMPARE(store.selectedView()->myVorletSite(), target);
        MyArticleModel *imported = articleTitled(target, u"Rain"_s);
        QCOMPARE(store.selectedArticle(), imported);
        QCOMPARE(imported->fields().articleType, std::optional(ArticleType::Blog));
        QVERIFY(QFile::exists(imported->publicBasePath() + u"/index.html"_s));

        // Choosing again imports the same package again: a copy, shown in the alert.
        QCoro::waitFor(ArticlePackage::chooseSite(store, store.myVorlets().at(1)->id() == second ? store.myVorlets().at(1)
                                                                                                 : store.myVorlets().at(0),
                                                  services(store)));
        QVERIFY(store.isShowingAlert());
        QCOMPARE(store.alertTitle(), u"Failed to Import Posts"_s);

        ArticlePackage::cancelPicker(store);
        QVERIFY(store.importingArticleURLs.isEmpty());
    }

    void importEntryRefusals()
    {
        LibrarySandbox library;
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        const Result<> none = QCoro::waitFor(
            ArticlePackage::importArticles(store, {QUrl::fromLocalFile(u"/tmp/a.article"_s)}, true, services(store)));
        QCOMPARE(none.error().kind, VorletError::InternalError);
        const Result<> noSite = QCoro::waitFor(
            ArticlePackage::importArticles(store, {QUrl::fromLocalFile(u"/tmp/a.post"_s)}, true, services(store)));
        QCOMPARE(noSite.error().kind, VorletError::VorletNotExistsError);
    }

    // A step after the packages were written fails: the new posts leave the site's list and the
    // disk again, and the site's record is what it was.
    void laterFailureKeepsNoPost_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("template assets") << u"assets"_s;
        QTest::newRow("site render") << u"render"_s;
    }
    void laterFailureKeepsNoPost()
    {
        QFETCH(QString, failing);
        const QString package = makePackage();
        LibrarySandbox library;
        installPlainTemplate(library.root());
        writeOwnSite(library.root(), u"Notes"_s, false, {{u"Older"_s, QDateTime::currentDateTimeUtc().addDays(-9), std::nullopt, std::nullopt}});
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        MyVorletModel *site = store.myVorlets().first();
        const Model::MyVorletRecord recordBefore = site->record();
        const QStringList articlesBefore = QDir(site->basePath() + u"/Articles"_s).entryList(QDir::Files);

        ArticleImportServices s = services(store);
        const Error broken{ErrorCode::Io, u"The disk broke."_s, {}, VorletError::UnknownError};
        if (failing == u"assets"_s)
            s.copyTemplateAssets = [broken](MyVorletModel &) -> Result<> { return fail(broken); };
        else
            s.renderSite = [broken](MyVorletModel *) -> QCoro::Task<Result<>> { co_return fail(broken); };
        const Result<> imported = QCoro::waitFor(ArticlePackage::importArticles(store, {QUrl::fromLocalFile(package)}, true, s));
        QVERIFY(!imported);
        QCOMPARE(imported.error().message, u"The disk broke."_s);
        QCOMPARE(site->articles()->size(), 1);
        QCOMPARE(site->record(), recordBefore);
        QCOMPARE(QDir(site->basePath() + u"/Articles"_s).entryList(QDir::Files), articlesBefore);
        const QStringList publicFolders = QDir(site->publicBasePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY2(std::none_of(publicFolders.cbegin(), publicFolders.cend(),
                              [](const QString &name) { return !QUuid::fromString(name).isNull(); }),
                 qPrintable(publicFolders.join(u' ')));
        std::unique_ptr<MyVorletModel> reloaded(Publish::loadMyVorlet(site->basePath()).value());
        QCOMPARE(reloaded->articles()->size(), 1);
        QVERIFY(m_published.isEmpty());
    }

    // A post's slug folder shares the article folder's files: a large file takes its space once.
    void slugFolderSharesTheFiles()
    {
        const QString package = makePackage();
        QJsonObject record = packageRecord(package);
        record.insert(u"slug"_s, u"rain"_s);
        writeFile(package + u"/article.json"_s, QJsonDocument(record).toJson());
        LibrarySandbox library;
        installPlainTemplate(library.root());
        writeOwnSite(library.root(), u"Notes"_s);
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));
        QVERIFY(QCoro::waitFor(ArticlePackage::importArticles(store, {QUrl::fromLocalFile(package)}, true, services(store))));
        MyVorletModel *site = store.myVorlets().first();
        MyArticleModel *article = articleTitled(site, u"Rain"_s);
        QVERIFY(article);
        const QFileInfo inArticle(article->publicBasePath() + u"/notes.txt"_s);
        const QFileInfo inSlug(site->publicBasePath() + u"/rain/notes.txt"_s);
        QVERIFY(inSlug.exists());
        struct stat a {}, b {};
        QCOMPARE(::stat(QFile::encodeName(inArticle.filePath()).constData(), &a), 0);
        QCOMPARE(::stat(QFile::encodeName(inSlug.filePath()).constData(), &b), 0);
        QCOMPARE(a.st_ino, b.st_ino);
        QVERIFY(QFile::exists(site->publicBasePath() + u"/rain/index.html"_s));
    }

    void craftedPackagesAreRefused_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<VorletError>("kind");
        QTest::addColumn<QString>("words");
        const auto row = [](const char *change, VorletError kind, const char *words) {
            QTest::newRow(change) << QString::fromLatin1(change) << kind << QString::fromLatin1(words);
        };
        row("attachment with ../", VorletError::ImportVorletArticleError, "\"../notes.txt\", which is not a single");
        row("video with a folder", VorletError::ImportVorletArticleError, "\"a/b.mp4\", which is not a single");
        row("tag with ../", VorletError::ImportVorletArticleError, "\"../sky\", which is not a single");
        row("symlink inside", VorletError::ImportVorletArticleError, "symbolic link");
        row("fifo inside", VorletError::ImportVorletArticleError, "which is not a file");
        row("missing attachment", VorletError::ImportVorletArticleError, "attachment \"notes.txt\" of the post");
        row("copy of a post of the site", VorletError::ImportVorletArticleError, "has the post \"Older\" already");
        row("no article.json", VorletError::UnknownError, "Could not read the file");
        row("site publishing", VorletError::ImportVorletArticlePublishingError, "publishing progress");
        // Several packages, the second refused: the first is not kept either.
        row("second of two refused", VorletError::ImportVorletArticleError, "attachment \"notes.txt\" of the post");
        // A short name names one post only, and never the site's own files.
        row("slug of a post of the site", VorletError::ImportVorletArticleError, "which another post of the site has");
        row("slug of two packages", VorletError::ImportVorletArticleError, "which another post of the site has");
        row("slug of the site's files", VorletError::ImportVorletArticleError, "taken by the site's own files");
        // A sparse file takes its whole length when copied.
        row("larger than the free space", VorletError::ImportVorletArticleError, "not enough free space");
    }

    void craftedPackagesAreRefused()
    {
        QFETCH(QString, change);
        QFETCH(VorletError, kind);
        QFETCH(QString, words);
        const QString good = makePackage();
        const QString package = change == u"copy of a post of the site"_s ? makePackage(u"Older"_s, u"Text of Older"_s)
                                                                           : makePackage(u"Storm"_s);
        QJsonObject record = packageRecord(package);
        const auto writeRecord = [&] { writeFile(package + u"/article.json"_s, QJsonDocument(record).toJson()); };

        LibrarySandbox library;
        installPlainTemplate(library.root());
        writeOwnSite(library.root(), u"Notes"_s, false, {{u"Older"_s, QDateTime::currentDateTimeUtc().addDays(-9), std::nullopt, std::nullopt}});
        VorletStore store(StoreTest::libraryStoreServices());
        QVERIFY(waitLoaded(store));

        QList<QUrl> urls{QUrl::fromLocalFile(package)};
        if (change == u"attachment with ../"_s) {
            record.insert(u"attachments"_s, QJsonArray{u"../notes.txt"_s});
            writeRecord();
        } else if (change == u"video with a folder"_s) {
            record.insert(u"videoFilename"_s, u"a/b.mp4"_s);
            writeRecord();
        } else if (change == u"tag with ../"_s) {
            record.insert(u"tags"_s, QJsonObject{{u"../sky"_s, u"Sky"_s}});
            writeRecord();
        } else if (change == u"symlink inside"_s) {
            QVERIFY(QFile::link(library.root(), package + u"/leak"_s));
        } else if (change == u"fifo inside"_s) {
            QCOMPARE(mkfifo(QFile::encodeName(package + u"/pipe"_s).constData(), 0600), 0);
        } else if (change == u"missing attachment"_s || change == u"second of two refused"_s) {
            QVERIFY(QFile::remove(package + u"/notes.txt"_s));
            if (change == u"second of two refused"_s)
                urls.prepend(QUrl::fromLocalFile(good));
        } else if (change == u"no article.json"_s) {
            QVERIFY(QFile::remove(package + u"/article.json"_s));
        } else if (change == u"site publishing"_s) {
            store.myVorlets().first()->setPublishing(true);
        } else if (change == u"slug of a post of the site"_s) {
            record.insert(u"slug"_s, u"storm"_s);
            writeRecord();
            store.myVorlets().first()->articles()->first()->update([](MyArticleFields &f) { f.slug = u"storm"_s; });
        } else if (change == u"slug of two packages"_s) {
            record.insert(u"slug"_s, u"storm"_s);
            writeRecord();
            QJsonObject first = packageRecord(good);
            first.insert(u"slug"_s, u"storm"_s);
            writeFile(good + u"/article.json"_s, QJsonDocument(first).toJson());
            urls.prepend(QUrl::fromLocalFile(good));
        } else if (change == u"slug of the site's files"_s) {
            record.insert(u"slug"_s, u"assets"_s);
            writeRecord();
        } else if (change == u"larger than the free space"_s) {
            QFile sparse(package + u"/notes.txt"_s);
            QVERIFY(sparse.open(QIODevice::ReadWrite));
            QVERIFY(sparse.resize(QStorageInfo(library.root()).bytesAvailable() + (qint64(1) << 30)));
            sparse.close();
        }

        const QStringList before = libraryTree(library.root());
        const Result<> imported = QCoro::waitFor(ArticlePackage::importArticles(store, urls, true, services(store)));
        QVERIFY(!imported);
        QCOMPARE(imported.error().kind, kind);
        QVERIFY2(imported.error().message.contains(words), qPrintable(imported.error().message));
        QCOMPARE(libraryTree(library.root()).join(u'\n'), before.join(u'\n'));
        QCOMPARE(store.myVorlets().first()->articles()->size(), 1);
        QVERIFY(m_published.isEmpty());
        store.myVorlets().first()->setPublishing(false);
    }
};

QTEST_GUILESS_MAIN(TestArticlePackage)
#include "tst_articlepackage.moc"
