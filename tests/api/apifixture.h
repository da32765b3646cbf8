#pragma once

// The local API as the application runs it, on a port the system hands out: the real store on
// a library of its own, the real bundled node for site keys, the site build with the built-in
// "Plain" template, and curl as the client (run without blocking the GUI thread, which answers
// the routes' work).

#include "store/librarystoreservices.h"
#include <publish/commandlinenode.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <publish/lifecycle/myvorletlifecycle.h>
#include <publish/librarysandbox.h>
#include <store/storefixture.h>

#include <VorletSiteTemplates/vorletsitetemplates.h>
#include <api/apisettings.h>
#include <api/articlework.h>
#include <api/sitework.h>
#include <api/vorletapi.h>
#include <api/vorletapihelper.h>
#include <model/urlutils.h>
#include <sitebuild/sitefiles.h>
#include <render/template.h>
#include <store/vorletstore.h>

#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace ApiFixture {

using namespace Qt::StringLiterals;

struct CurlReply
{
    int exitCode = -1; // 7: connection refused
    int status = 0;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

// curl with `arguments`, the event loop running meanwhile; "%URL%" in an argument is replaced
// by the server's base address.
inline CurlReply curl(QStringList arguments, int port)
{
    for (QString &argument : arguments)
        argument.replace(u"%URL%"_s, u"http://127.0.0.1:%1"_s.arg(port));
    QProcess process;
    process.start(u"curl"_s, QStringList{u"-s"_s, u"-i"_s, u"--max-time"_s, u"150"_s} + arguments);
    QSignalSpy finished(&process, &QProcess::finished);
    if (!finished.wait(160'000))
        return {};
    CurlReply reply;
    reply.exitCode = process.exitCode();
    QByteArray out = process.readAllStandardOutput();
    // A "100 Continue" head comes first for bodies curl sends in parts.
    while (out.startsWith("HTTP/1.1 100")) {
        const qsizetype end = out.indexOf("\r\n\r\n");
        out = out.mid(end + 4);
    }
    const qsizetype headEnd = out.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return reply;
    const QList<QByteArray> lines = out.left(headEnd).split('\n');
    reply.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            reply.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    reply.body = out.mid(headEnd + 4);
    return reply;
}

inline void setApiSettings(bool enabled, const QString &port)
{
    QSettings settings;
    settings.setValue(QString::fromLatin1(Vorlet::Api::ApiSettings::enabledKey), enabled);
    settings.setValue(QString::fromLatin1(Vorlet::Api::ApiSettings::portKey), port);
    settings.sync();
}

// The site build with the library's templates and a made-up identifier for attachments.
inline Vorlet::Render::SiteBuildHooks buildHooks()
{
    Vorlet::Render::SiteBuildHooks hooks;
    hooks.templateNamed = [](const QString &name) {
        return Vorlet::Render::Template::load(Vorlet::Model::URLUtils::libraryPath() + u"/Templates/"_s + name);
    };
    hooks.cids = [](const QString &) -> Vorlet::Result<QString> { return u"QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG"_s; };
    return hooks;
}

inline bool installPlainTemplate(const QString &library)
{
    for (const auto &entry : Vorlet::SiteTemplates::VorletSiteTemplates::builtInTemplates()) {
        if (entry.name == u"Plain"_s && entry.base)
            return Vorlet::Render::SiteFiles::copyFolder(*entry.base, library + u"/Templates/Plain"_s).has_value();
    }
    return false;
}

// Everything the API runs with; made in initTestCase, after the node is up.
class Session final
{
public:
    Session(std::shared_ptr<Vorlet::Publish::PublishingNode> node, Vorlet::Api::ApiLimits limits = {})
    {
        using namespace Vorlet;
        Store::StoreServices services = StoreTest::libraryStoreServices();
        services.publish = [this](Vorlet::Store::VorletStore &, Model::MyVorletModel *site) -> QCoro::Task<Result<>> {
            published.append(site->id());
            co_return Result<>{};
        };
        services.apiUpdateMyVorlets = [this](const QList<Model::MyVorletModel *> &sites) {
            if (api)
                api->updateMyVorlets(sites);
        };
        store = std::make_unique<Store::VorletStore>(services);
        Api::SiteWorkHooks hooks;
        hooks.node = std::move(node);
        hooks.build = buildHooks();
        hooks.templateNames = [] { return QStringList{u"Plain"_s}; };
        hooks.copyTemplateAssets = [](Model::MyVorletModel &site) -> Result<> {
            const auto siteTemplate = buildHooks().templateNamed(site.record().templateName);
            return Render::SiteFiles::copyTemplateAssets(site, siteTemplate.get());
        };
        hooks.draftSend.saveArticle = &Publish::saveMyArticle;
        hooks.draftSend.saveSite = &Publish::saveMyVorlet;
        hooks.draftSend.build = hooks.build;
        hooks.draftSend.copyTemplateAssets = hooks.copyTemplateAssets;
        hooks.draftSend.publish = [this](Model::MyVorletModel &site, Model::MyArticleModel &) { published.append(site.id()); };
        hooks.draftSend.select = {};
        work = std::make_unique<Api::SiteWork>(*store, hooks);
        articles = std::make_unique<Api::ArticleWork>(*work);
        api = std::make_unique<Api::VorletAPI>(*work, *articles);
        Api::VorletAPIHelper::Node nodeInfo;
        nodeInfo.id = []() -> QCoro::Task<Result<QString>> { co_return u"12D3KooWTestNodeIdentity"_s; };
        nodeInfo.serverInfo = [] { return std::optional<QJsonObject>(); };
        helper = std::make_unique<Api::VorletAPIHelper>(*api, nodeInfo, limits);
        api->sitesHandedOver = [this] { helper->relaunchServer(); };
        api->updateMyVorlets(store->myVorlets());
    }
    ~Session()
    {
        helper.reset();
        api.reset();
        articles.reset();
        work.reset();
        store.reset();
    }

    // Relaunches with the settings as they are now and waits for it.
    bool relaunch()
    {
        helper->relaunchServer();
        return helper->waitForRelaunches();
    }
    CurlReply curl(const QStringList &arguments) { return ApiFixture::curl(arguments, helper->port()); }
    QStringList auth() const { return {u"-u"_s, u"Vorlet:"_s + passcode}; }

    std::unique_ptr<Vorlet::Store::VorletStore> store;
    std::unique_ptr<Vorlet::Api::SiteWork> work;
    std::unique_ptr<Vorlet::Api::ArticleWork> articles;
    std::unique_ptr<Vorlet::Api::VorletAPI> api;
    std::unique_ptr<Vorlet::Api::VorletAPIHelper> helper;
    QList<QUuid> published;
    QString passcode;
};

} // namespace ApiFixture
