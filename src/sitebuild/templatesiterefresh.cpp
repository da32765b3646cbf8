/*
 * Turns a template reload into rebuilds of the sites using it, and then into publish requests. A
 * reload starts a site's quiet timer and its rebuild side by side; the end of either calls
 * publishIfQuiet, and the later one gets through. `m_states` keeps this per site, while
 * `m_reloads` keeps, per template, the sites whose rebuilds must end before the store's notice is
 * finished.
 */
#include "templatesiterefresh.h"

#include "siterebuild.h"

#include <model/myvorletmodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <render/debugline.h>
#include <templatestore/templatestore.h>

#include <QTimer>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

TemplateSiteRefresh::TemplateSiteRefresh(TemplateStore &store, Sites sites, SiteBuildHooks hooks, QObject *parent,
                                         std::chrono::milliseconds publishQuiet)
    : QObject(parent)
    , m_store(&store)
    , m_sites(std::move(sites))
    , m_hooks(std::move(hooks))
    , m_publishQuiet(publishQuiet)
{
    connect(&store, &TemplateStore::templateReloaded, this, &TemplateSiteRefresh::templateReloaded);
}

TemplateSiteRefresh::~TemplateSiteRefresh()
{
    // Rebuilds cut short tell nothing, and the store's later reloads are announced again.
    if (m_store) {
        for (auto reload = m_reloads.cbegin(); reload != m_reloads.cend(); ++reload)
            m_store->finishReloadNotice(reload.key(), false);
    }
}

void TemplateSiteRefresh::templateReloaded(const QString &name)
{
    if (!m_sites)
        return;
    bool rebuilding = false;
    for (Model::MyVorletModel *site : m_sites()) {
        if (!site || site->record().templateName != name)
            continue;
        const QString id = site->idString();
        SiteState &state = m_states[id];
        state.site = site;
        state.templateName = name;
        m_reloads[name].sites.insert(id);
        rebuilding = true;
        // Made once per site and restarted by later reloads. The callback captures the id, since a
        // reference into `m_states` may not survive an insertion.
        if (!state.quiet) {
            state.quiet = new QTimer(this);
            state.quiet->setSingleShot(true);
            connect(state.quiet, &QTimer::timeout, this, [this, id] { publishIfQuiet(id); });
        }
        state.quiet->start(m_publishQuiet); // the edits go on: the publish waits again
        debugLine(u"Template "_s + name + u" changed, rebuilding vorlet "_s + site->name());
        // One flag covers any number of changes: three reloads during a rebuild lead to one more
        // rebuild, not three.
        if (state.rebuilding)
            state.changedAgain = true;
        else
            startRebuild(id);
    }
    if (rebuilding && m_store)
        m_store->deferReloadNotice(name);
}

void TemplateSiteRefresh::startRebuild(const QString &id)
{
    SiteState &state = m_states[id];
    if (!state.site) {
        settled(id, true); // gone: nothing of it to tell
        return;
    }
    // Set before the task is made, because it starts running at once. Clearing `changedAgain` here
    // means only changes from now on ask for another round.
    state.rebuilding = true;
    state.changedAgain = false;
    QCoro::connect(SiteRebuild::rebuild(*state.site, m_hooks, SiteRebuild::Progress::Quiet, SiteRebuild::Publishing::Left),
                   this, [this, id](const Result<SiteRebuild::Summary> &result) {
                       // A post that did not build leaves the folder as unfit to publish as a
                       // failed render does.
                       if (result && result->failed > 0)
                           rebuilt(id, fail(ErrorCode::Invalid, result->reason));
                       else
                           rebuilt(id, result ? Result<>() : Result<>(fail(result.error())));
                   });
}

void TemplateSiteRefresh::rebuilt(const QString &id, const Result<> &result)
{
    SiteState &state = m_states[id];
    state.rebuilding = false;
    // A failed rebuild leaves a folder not worth publishing until a later one works.
    state.unpublished = bool(result);
    if (!result)
        debugLine(u"Failed to rebuild vorlet "_s + id + u" after a template change: "_s + result.error().message);
    Q_EMIT siteRebuilt(id, result ? QString() : result.error().message);
    // The site stays in `m_reloads` during another round, so only the last result counts: a
    // failure followed by a rebuild that works settles as worked.
    if (state.changedAgain) {
        startRebuild(id);
        return;
    }
    settled(id, bool(result));
    publishIfQuiet(id);
}

void TemplateSiteRefresh::settled(const QString &id, bool worked)
{
    const QString name = m_states.value(id).templateName;
    const auto reload = m_reloads.find(name);
    // A site no longer waited for ends here, so settling it twice cannot finish the notice twice.
    if (reload == m_reloads.end() || !reload->sites.remove(id))
        return;
    // A failure sticks: if site A fails and site B then works, B empties the set but the notice is
    // still finished with false.
    reload->failed = reload->failed || !worked;
    if (!reload->sites.isEmpty())
        return;
    const bool allRebuilt = !reload->failed;
    // Erased before the store is told, so a reload arriving during that call gets a fresh entry.
    m_reloads.erase(reload);
    if (m_store)
        m_store->finishReloadNotice(name, allRebuilt);
}

void TemplateSiteRefresh::publishIfQuiet(const QString &id)
{
    SiteState &state = m_states[id];
    // With a quiet time of 120 s, a 5 s rebuild returns here and the timer publishes later; a 150
    // s rebuild makes the timer's call return, and rebuilt() publishes at its end.
    if (state.rebuilding || (state.quiet && state.quiet->isActive()) || !state.unpublished || !state.site)
        return;
    // Cleared before the post, so a call arriving back during it does not publish the same rebuild
    // again.
    state.unpublished = false;
    debugLine(u"Template edits have stopped, publishing vorlet "_s + state.site->name());
    Model::NotificationCenter::instance().post(Model::NotificationName::publishMyVorlet,
                                               QVariant::fromValue<QObject *>(state.site.data()));
    Q_EMIT publishRequested(id);
}

} // namespace Vorlet::Render
