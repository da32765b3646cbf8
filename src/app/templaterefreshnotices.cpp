/*
 * Listens for the outcome of template-driven site rebuilds and turns a failure into a mark on the
 * site and a notice, and a success into the removal of that mark. The hash of reasons, keyed by
 * site id, links the two: a mark is taken back only while the store still holds the very text
 * recorded here.
 */
#include "templaterefreshnotices.h"

#include "tr.h"

#include <VorletSiteTemplates/shownname.h>
#include <model/myvorletmodel.h>
#include <platform/desktopnotifier.h>
#include <sitebuild/templatesiterefresh.h>
#include <store/vorletstore.h>

#include <QCoreApplication>
#include <QCoroTask>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

static void desktopNotice(const QString &identifier, const QString &title, const QString &body)
{
    // The post is asynchronous and its result is ignored; the application object is the context
    // for the callback.
    QCoro::connect(DesktopNotifier::shared().post(DesktopNotification{identifier, title, {}, body, {}}), qApp,
                   [](bool) {});
}

TemplateRefreshNotices::TemplateRefreshNotices(Render::TemplateSiteRefresh &refresh, Store::VorletStore &store,
                                               Notify notify, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_notify(notify ? std::move(notify) : Notify(desktopNotice))
{
    connect(&refresh, &Render::TemplateSiteRefresh::siteRebuilt, this, &TemplateRefreshNotices::siteRebuilt);
}

void TemplateRefreshNotices::siteRebuilt(const QString &siteId, const QString &error)
{
    Model::MyVorletModel *site = nullptr;
    for (Model::MyVorletModel *candidate : m_store.myVorlets()) {
        if (candidate && candidate->idString() == siteId)
            site = candidate;
    }
    // The site may have been removed while its rebuild ran; there is then no row to mark.
    if (!site)
        return;
    if (error.isEmpty()) {
        // Mended: the mark goes, unless a publish has put its own reason there since.
        const auto marked = m_marked.constFind(siteId);
        if (marked != m_marked.cend() && m_store.publishFailure(*site) == *marked)
            m_store.notePublishFailure(*site, QString());
        m_marked.remove(siteId);
        return;
    }
    const QString reason = Tr::tr("Template %1: %2").arg(SiteTemplates::shownName(site->record().templateName), error);
    m_marked.insert(siteId, reason);
    m_store.notePublishFailure(*site, reason);
    // One notice per site: a later failure replaces the earlier one.
    m_notify(u"template-rebuild-"_s + siteId, Tr::tr("%1 was not rebuilt").arg(site->name()), reason);
}

} // namespace Vorlet::App
