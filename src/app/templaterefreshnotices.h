#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace Vorlet::Render {
class TemplateSiteRefresh;
}

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::App {

// Tells the user when an own site could not be rebuilt after its template changed on disk (a
// page template that does not parse, say): a desktop notice with the engine's reason, which
// names the file and line, and the site's row in the sidebar marked as not published with that
// reason, until a later rebuild of it works or a publish clears it.
class TemplateRefreshNotices final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TemplateRefreshNotices)
public:
    using Notify = std::function<void(const QString &identifier, const QString &title, const QString &body)>;

    // `notify` empty: the desktop's notification service.
    TemplateRefreshNotices(Render::TemplateSiteRefresh &refresh, Store::VorletStore &store, Notify notify = {},
                           QObject *parent = nullptr);

private:
    void siteRebuilt(const QString &siteId, const QString &error);

    Store::VorletStore &m_store;
    Notify m_notify;
    QHash<QString, QString> m_marked; // site id -> the reason it was marked with
};

} // namespace Vorlet::App
