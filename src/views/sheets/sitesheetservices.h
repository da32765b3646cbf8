#pragma once

#include <platform/result.h>
#include <publish/filebaseclient.h>
#include <publish/stasherypinstatus.h>
#include <render/templatesetting.h>

#include <QCoroTask>
#include <QMap>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

namespace Vorlet::Model {
class MyArticleModel;
class MyVorletModel;
}

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Views {

// What the site editing sheets call of the site library, the renderer and publishing. The
// application's composition fills every entry (App::composeSiteSheetServices).
struct SiteSheetServices
{
    // The names of the templates a new site can use, in the template store's order.
    std::function<QStringList()> templateNames;
    // Why the template of that name does not load, or nothing (unset: every template loads).
    std::function<std::optional<QString>(const QString &name)> templateProblem;
    // A new site with its key, folders and template assets; not saved.
    std::function<QCoro::Task<Result<Model::MyVorletModel *>>(QString name, QString about, QString templateName)>
        createSite;
    // Writes "vorlet.json", the credentials going to the secret store.
    std::function<Result<>(const Model::MyVorletModel &site)> saveSite;
    // Removes a site's folders, key and credentials (a new site whose record could not be saved).
    std::function<Result<>(Model::MyVorletModel &site)> deleteSite;
    // Renders the whole public site into its public folder.
    std::function<QCoro::Task<Result<>>(Model::MyVorletModel *site)> renderSite;
    // Renders every article and the site again; its end asks the store to publish the site.
    std::function<QCoro::Task<Result<>>(Model::MyVorletModel *site)> rebuildSite;
    // Publishes the site's public folder under its IPNS name: the store's publish, which waits
    // for a node that is not online and keeps a failure on the site's row.
    std::function<QCoro::Task<Result<>>(Model::MyVorletModel *site)> publishSite;

    // Copies the site's template-level settings into its public folder.
    std::function<Result<>(const Model::MyVorletModel &site)> copyTemplateSettings;
    // The pin states at the two pinning services, from what the site has stored.
    std::function<QCoro::Task<std::optional<Publish::StasheryPinStatus>>(Model::MyVorletModel *site)>
        checkStasheryPinStatus;
    std::function<QCoro::Task<Publish::FilebasePinStatus>(QString requestId, QString pinName, QString token)>
        checkFilebasePinStatus;

    // Articles: the record written, the public files built, a slug folder removed.
    std::function<Result<>(const Model::MyArticleModel &article)> saveArticle;
    std::function<QCoro::Task<Result<>>(Model::MyArticleModel *article)> buildArticle;
    std::function<void(const Model::MyVorletModel &site, const QString &slug)> removeSlugFolder;
    // Copies the site's template assets into its public folder again.
    std::function<Result<>(Model::MyVorletModel &site)> copyTemplateAssets;

    // The settings the site's template declares; nothing without a template or declarations.
    std::function<std::optional<QMap<QString, Render::TemplateSetting>>(const Model::MyVorletModel &site)>
        declaredTemplateSettings;

    // Tells the user that work after OK failed (the main window's alert).
    std::function<void(const QString &title, const QString &message)> showFailure;
};

// What the sheets do after OK has closed them: the site record is saved, then the site rebuilt
// and published. A record that cannot be written raises the store's alert ("Failed to Save Site
// Settings" with the reason), so memory and disk never differ without the user knowing; a
// rebuild that fails is returned (the caller shows it on the site's row).
inline const QString siteSaveFailureTitle = QStringLiteral("Failed to Save Site Settings");
inline const QString articleSaveFailureTitle = QStringLiteral("Failed to Save Post Settings");
QCoro::Task<Result<>> saveThenRebuild(QPointer<Model::MyVorletModel> site, QPointer<Store::VorletStore> store,
                                      SiteSheetServices services);

} // namespace Vorlet::Views
