/*
 * Sets up a loaded store in a sandboxed library holding one own site, and hands a run the
 * callbacks it needs. The constructor fills the library on disk before it creates the store, so
 * the store finds the template and the site when it loads. Tests then call setSources() to write
 * the source lines and services() to get what aggregate() takes. The services point back into the
 * fixture's store and share its publish counter, so the fixture has to outlive any run started
 * with them.
 */
#pragma once

// An own site of a real store, built with the library's "Plain" template, and the aggregation
// services around it: the test node's gateway, the real article build and site render (with a
// made-up attachment identifier), a publish that only counts, short status delays.

#include "store/librarystoreservices.h"
#include "store/storefixture.h"

#include <aggregation/aggregationservices.h>
#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <model/myvorletmodel.h>
#include <model/urlutils.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <sitebuild/articlebuild.h>
#include <sitebuild/sitefiles.h>
#include <sitebuild/siterender.h>
#include <render/template.h>

#include <QDirIterator>
#include <QFile>

#include <memory>

// Both callbacks work without a node: templates come from the library folder, where the fixture
// has put "Plain", and the identifier is the same constant for whatever path is asked. Tests can
// therefore check which names have an identifier, but not that it matches the file's bytes.
inline Vorlet::Render::SiteBuildHooks aggregationBuildHooks()
{
    Vorlet::Render::SiteBuildHooks hooks;
    hooks.templateNamed = [](const QString &name) -> std::shared_ptr<const Vorlet::Render::Template> {
        return Vorlet::Render::Template::load(Vorlet::Model::URLUtils::libraryPath() + QStringLiteral("/Templates/")
                                              + name);
    };
    hooks.cids = [](const QString &) -> Vorlet::Result<QString> {
        return QStringLiteral("QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG");
    };
    return hooks;
}

class AggregationFixture final
{
public:
    AggregationFixture()
    {
        using namespace Vorlet;
        // The template has to be in the library before a site is built, because the templateNamed
        // hook looks it up there by name.
        for (const auto &entry : SiteTemplates::VorletSiteTemplates::builtInTemplates()) {
            if (entry.name == QStringLiteral("Plain") && entry.base)
                (void)Render::SiteFiles::copyFolder(*entry.base, m_library.root() + QStringLiteral("/Templates/Plain"));
        }
        // Only the id is kept. The model belongs to the store, which does not exist yet, so site()
        // looks it up again on each call.
        m_siteId = StoreFixture::writeOwnSite(m_library.root(), QStringLiteral("Gatherer"));
        m_store = std::make_unique<Store::VorletStore>(StoreTest::libraryStoreServices());
        if (!StoreFixture::waitLoaded(*m_store))
            qFatal("the store did not load");
    }

    QString root() const { return m_library.root(); }
    Vorlet::Store::VorletStore &store() { return *m_store; }
    Vorlet::Model::MyVorletModel *site() const
    {
        for (Vorlet::Model::MyVorletModel *site : m_store->myVorlets()) {
            if (site->id() == m_siteId)
                return site;
        }
        return nullptr;
    }

    // Changes the record in memory and then saves it, so the model and the file on disk agree
    // before a run starts. The list replaces the earlier one. It relies on site() finding the
    // site.
    void setSources(const QStringList &sources, bool reuseOriginalID = false)
    {
        site()->update([&](Vorlet::Model::MyVorletRecord &record) {
            record.aggregation = sources;
            record.reuseOriginalID = reuseOriginalID;
        });
        if (!Vorlet::Publish::saveMyVorlet(*site()))
            qFatal("the site record was not saved");
    }

    Vorlet::Aggregation::AggregationServices services(const QString &gateway)
    {
        using namespace Vorlet;
        Aggregation::AggregationServices services;
        services.store = m_store.get();
        services.gateway = [gateway] { return gateway; };
        services.buildArticle = [](Model::MyArticleModel *article) {
            return Render::ArticleBuild::savePublic(*article, aggregationBuildHooks(), {});
        };
        services.renderSite = [](Model::MyVorletModel *site) {
            return Render::SiteRender::savePublic(*site, aggregationBuildHooks());
        };
        // The lambda holds its own share of the counter and not a pointer to the fixture. The
        // count goes up before the coroutine returns its empty success, and nothing is sent
        // anywhere.
        auto published = m_published;
        services.publish = [published](Model::MyVorletModel *) -> QCoro::Task<Result<>> {
            ++*published;
            co_return Result<>{};
        };
        services.publishingMessageDelayMs = 10;
        services.finishDelayMs = 50;
        return services;
    }
    int publishCount() const { return *m_published; }

    // Every file under the library's parent folder, relative to it.
    QStringList allFiles() const
    {
        // Starts one level above the library root, so a file written just outside the library is
        // listed too. Sorting makes the result independent of the order the file system gives.
        const QString top = QFileInfo(m_library.root()).absolutePath();
        QStringList files;
        QDirIterator it(top, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QDir(top).relativeFilePath(it.next()));
        files.sort();
        return files;
    }

private:
    // Members are destroyed in reverse order, so the store goes before the sandbox it was loaded
    // from.
    LibrarySandbox m_library;
    QUuid m_siteId;
    std::unique_ptr<Vorlet::Store::VorletStore> m_store;
    std::shared_ptr<int> m_published = std::make_shared<int>(0);
};

// A file that can't be opened gives the same empty array as an empty file, so tests that care
// about the difference ask QFileInfo::exists().
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
