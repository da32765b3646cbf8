#pragma once

#include "sitebuildhooks.h"

#include <platform/result.h>

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

namespace Vorlet::Model {
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Render {

class TemplateStore;

// Rebuilds the own sites that use a template whenever the template store has loaded that
// template again after a change on disk, so an edited page template shows in the public site.
class TemplateSiteRefresh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TemplateSiteRefresh)
public:
    // The own sites as they are at the moment of the change.
    using Sites = std::function<QList<Model::MyVorletModel *>()>;

    TemplateSiteRefresh(TemplateStore &store, Sites sites, SiteBuildHooks hooks, QObject *parent = nullptr);

Q_SIGNALS:
    // After each rebuild this refresh started; `error` is empty when it worked.
    void siteRebuilt(const QString &siteId, const QString &error);

private:
    void templateReloaded(const QString &name);

    Sites m_sites;
    SiteBuildHooks m_hooks;
};

} // namespace Vorlet::Render
