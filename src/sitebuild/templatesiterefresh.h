#pragma once

#include "sitebuildhooks.h"

#include <platform/result.h>

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>

class QTimer;

namespace Vorlet::Model {
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Render {

class TemplateStore;

// Rebuilds the own sites that use a template whenever the template store has loaded that
// template again after a change on disk (once a burst of writes has settled), so an edited page
// template shows in the public folder at once. Publishing waits until the edits stop: a site is
// published once, when no change of its template has come for `publishQuiet` and its last
// rebuild worked. A change while a site is being rebuilt rebuilds it once more afterwards. The
// store's "reloaded" notice waits until the sites are rebuilt, and comes only if all of them were.
class TemplateSiteRefresh final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TemplateSiteRefresh)
public:
    // The own sites as they are at the moment of the change.
    using Sites = std::function<QList<Model::MyVorletModel *>()>;

    // How long the template stays unchanged before its sites are published.
    static constexpr std::chrono::milliseconds defaultPublishQuiet{120'000};

    TemplateSiteRefresh(TemplateStore &store, Sites sites, SiteBuildHooks hooks, QObject *parent = nullptr,
                        std::chrono::milliseconds publishQuiet = defaultPublishQuiet);
    ~TemplateSiteRefresh() override;

Q_SIGNALS:
    // After each rebuild this refresh started; `error` is empty when it worked.
    void siteRebuilt(const QString &siteId, const QString &error);
    // When the refresh asked for the site to be published.
    void publishRequested(const QString &siteId);

private:
    struct SiteState
    {
        QPointer<Model::MyVorletModel> site;
        bool rebuilding = false;
        bool changedAgain = false; // a change came while it was being rebuilt
        bool unpublished = false;  // rebuilt since it was last published
        QTimer *quiet = nullptr;
        QString templateName; // of the last reload that rebuilds it
    };
    // The sites a reload of one template still waits for, and whether one of them failed.
    struct Reload
    {
        QSet<QString> sites;
        bool failed = false;
    };

    void templateReloaded(const QString &name);
    void startRebuild(const QString &id);
    void rebuilt(const QString &id, const Result<> &result);
    void publishIfQuiet(const QString &id);
    // The site's rebuilds after the reload are over; the reload's notice goes once all are.
    void settled(const QString &id, bool worked);

    QPointer<TemplateStore> m_store;
    Sites m_sites;
    SiteBuildHooks m_hooks;
    std::chrono::milliseconds m_publishQuiet;
    QHash<QString, SiteState> m_states; // by site id
    QHash<QString, Reload> m_reloads;   // by template name
};

} // namespace Vorlet::Render
