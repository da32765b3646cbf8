/*
 * Turns a template reload into rebuilds of the sites that use it. The site list is asked for anew
 * at each reload, and each matching site gets a quiet rebuild that is started without waiting for
 * the one before. A failure is logged, and either outcome is then emitted as siteRebuilt().
 */
#include "templatesiterefresh.h"

#include "siterebuild.h"

#include <model/myvorletmodel.h>
#include <render/debugline.h>
#include <render/templatestore/templatestore.h>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

TemplateSiteRefresh::TemplateSiteRefresh(TemplateStore &store, Sites sites, SiteBuildHooks hooks, QObject *parent)
    : QObject(parent)
    , m_sites(std::move(sites))
    , m_hooks(std::move(hooks))
{
    connect(&store, &TemplateStore::templateReloaded, this, &TemplateSiteRefresh::templateReloaded);
}

void TemplateSiteRefresh::templateReloaded(const QString &name)
{
    if (!m_sites)
        return;
    for (Model::MyVorletModel *site : m_sites()) {
        if (!site || site->record().templateName != name)
            continue;
        // Copied now, because the callback runs after the rebuild and must not depend on the site
        // still existing.
        const QString id = site->idString();
        debugLine(u"Template "_s + name + u" changed, rebuilding vorlet "_s + site->name());
        // With this object as context, the callback is dropped if the refresh is destroyed before
        // the rebuild ends.
        QCoro::connect(SiteRebuild::rebuild(*site, m_hooks, SiteRebuild::Progress::Quiet), this,
                       [this, id](const Result<SiteRebuild::Summary> &rebuilt) {
                           if (!rebuilt)
                               debugLine(u"Failed to rebuild vorlet "_s + id + u" after a template change: "_s
                                         + rebuilt.error().message);
                           Q_EMIT siteRebuilt(id, rebuilt ? QString() : rebuilt.error().message);
                       });
    }
}

} // namespace Vorlet::Render
