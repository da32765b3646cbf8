#pragma once

#include <render/media/mediaarticle.h>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace Vorlet::Model {
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Render {

class Template;

// What the site render, the article build and the rebuild call of their neighbours: the
// template store, the node, the busy-state recount, the local API and the desktop. The
// application's composition root fills it; a test fills what it needs.
struct SiteBuildHooks
{
    // The loaded template of that name, or nothing.
    std::function<std::shared_ptr<const Template>(const QString &name)> templateNamed;
    // Version-0 identifiers of attachment files (adds and pins them in the local node).
    CidProvider cids;
    // Recount of the busy sites (publishing skips a busy site, quitting asks first).
    std::function<void()> updateStatus;
    // Asks the local HTTP API to register the public files again; not awaited.
    std::function<void()> relaunchApi;
    // relaunchApi, when the local API is switched on ("VorletSettingsAPIEnabledKey").
    void relaunchApiIfEnabled() const;
    // The desktop notice at the end of a rebuild.
    std::function<QCoro::Task<>(QString title, QString subtitle, QString identifier)> notifyRebuilt;
};

} // namespace Vorlet::Render
