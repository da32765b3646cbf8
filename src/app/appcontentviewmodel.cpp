/*
 * Derives what the content column shows from the store's site list and selection, and carries out
 * the toolbar's actions on the selected own site. Nothing about the content is cached: content()
 * works it out on each call, and contentChanged tells the view to ask again. Several store changes
 * are queued, so they run after the current event has been handled. The aggregation timer runs
 * only between appeared() and disappeared().
 */
#include "appcontentviewmodel.h"

#include "appcommands.h"
#include "identifiercheck.h"
#include "shellservices.h"

#include <model/myvorletmodel.h>
#include <platform/debugprint.h>
#include <store/vorletstore.h>

#include <QClipboard>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

// "ipns://", the name's first three characters, "..." and its last four; a short name overlaps.
static QString ipnsSubtitle(const QString &ipns)
{
    return u"ipns://"_s + ipns.left(3) + u"..."_s + ipns.right(4);
}

AppContentViewModel::AppContentViewModel(Store::VorletStore &store, ShellServices &services, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_services(services)
{
    // Sets only the interval, 300,000 ms or five minutes; the timer is started by appeared().
    m_aggregationTimer.setInterval(aggregationIntervalMs);
    connect(&m_aggregationTimer, &QTimer::timeout, this, [this] { m_store.aggregate(); });
    connect(&store, &Store::VorletStore::myVorletsChanged, this, &AppContentViewModel::contentChanged);
    connect(&store, &Store::VorletStore::selectedViewChanged, this, &AppContentViewModel::watchSelectedSite);
    connect(&store, &Store::VorletStore::isAggregatingChanged, this, &AppContentViewModel::aggregatingChanged);
    watchSelectedSite();
}

// Null stands for no selection as well as for a selection of another kind, so callers have to test
// the result.
Model::MyVorletModel *AppContentViewModel::selectedOwnSite() const
{
    const std::optional<Store::VorletDetailViewType> &view = m_store.selectedView();
    if (!view || view->kind() != Store::VorletDetailViewType::Kind::myVorlet)
        return nullptr;
    return view->myVorletSite();
}

// The empty list is tested before the selection, so the first-site prompt wins whatever is
// selected. An article list that is unset counts like an empty one and gives the drop hint.
AppContentViewModel::Content AppContentViewModel::content() const
{
    if (m_store.myVorlets().isEmpty())
        return Content::CreateFirstSite;
    const Model::MyVorletModel *site = selectedOwnSite();
    if (!site)
        return Content::NoContent;
    const auto &articles = site->articles();
    return articles && !articles->isEmpty() ? Content::Posts : Content::DropHint;
}

void AppContentViewModel::watchSelectedSite()
{
    // The old connection goes first, or changes to a site selected earlier would keep refreshing
    // the column. With no connection yet this does nothing.
    disconnect(m_siteConnection);
    m_watchedSite = selectedOwnSite();
    if (m_watchedSite)
        m_siteConnection = connect(m_watchedSite, &Model::MyVorletModel::changed, this,
                                   &AppContentViewModel::contentChanged);
    // Sent even when no own site is selected, because the page has to change then too.
    Q_EMIT contentChanged();
}

void AppContentViewModel::createFirstSite()
{
    if (!m_store.isCreatingVorlet())
        m_store.setIsCreatingVorlet(true);
}

void AppContentViewModel::copyIPNS()
{
    const Model::MyVorletModel *site = selectedOwnSite();
    if (!site)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(site->record().ipns);
    if (!m_isShowingCopiedIPNS) {
        m_isShowingCopiedIPNS = true;
        Q_EMIT isShowingCopiedIPNSChanged(true);
    }
    // The first copy's second to end hides the notice, as a second copy does not extend it.
    QTimer::singleShot(copiedNoticeMs, this, [this] {
        // With copies at 0 and 600 ms, the first timer hides the notice at 1000 ms; the second
        // fires at 1600 ms, finds the flag down and emits nothing.
        if (m_isShowingCopiedIPNS) {
            m_isShowingCopiedIPNS = false;
            Q_EMIT isShowingCopiedIPNSChanged(false);
        }
    });
}

void AppContentViewModel::showInfo()
{
    if (!m_store.isShowingVorletInfo())
        m_store.setIsShowingVorletInfo(true);
}

std::optional<QUrl> AppContentViewModel::shareItem() const
{
    const Model::MyVorletModel *site = selectedOwnSite();
    if (!site)
        return std::nullopt;
    const QString ipns = site->record().ipns;
    // The name is checked before it becomes part of an address. If it fails here or in the strict
    // parse below, the home page is shared instead.
    if (isGatewayLabel(ipns)) {
        const QUrl item(u"vorlet://"_s + ipns, QUrl::StrictMode);
        if (item.isValid())
            return item;
    }
    return AppCommands::homePage();
}

void AppContentViewModel::newPost()
{
    Model::MyVorletModel *site = selectedOwnSite();
    if (!site)
        return;
    // The id is kept instead of the pointer, since the site could be deleted before the queued
    // call runs.
    const QUuid id = site->id();
    QMetaObject::invokeMethod(
        this,
        [this, id] {
            // The sites are offered before the flag goes up, so that whatever reacts to the flag
            // finds them ready.
            m_services.offerQuickShareSites(m_store.myVorlets(), id);
            m_store.setIsQuickSharing(true);
        },
        Qt::QueuedConnection);
}

void AppContentViewModel::appeared()
{
    if (Model::MyVorletModel *site = selectedOwnSite()) {
        const QString subtitle = ipnsSubtitle(site->record().ipns);
        QMetaObject::invokeMethod(
            this, [this, subtitle] { m_store.setNavigationSubtitle(subtitle); }, Qt::QueuedConnection);
    }
    // Starting a running timer would begin its interval anew, so repeated show events could keep
    // putting off the aggregation.
    if (!m_aggregationTimer.isActive())
        m_aggregationTimer.start(); // the first run one interval from now, never at once
}

void AppContentViewModel::disappeared()
{
    // The time already waited is lost; the next appearance begins a full interval.
    m_aggregationTimer.stop();
}

void AppContentViewModel::aggregatingChanged()
{
    // The value is read now and carried into the queued call, so each change is replayed in order
    // even if the flag has moved on.
    const bool aggregating = m_store.isAggregating();
    debugPrint(u"VorletStore: new value of isAggregating: "_s + (aggregating ? u"true"_s : u"false"_s));
    QMetaObject::invokeMethod(
        this,
        [this, aggregating] {
            // Repeated values stop here, as each signal makes the view run its notice animation.
            if (m_isShowingTaskProgressIndicator == aggregating)
                return;
            m_isShowingTaskProgressIndicator = aggregating;
            Q_EMIT isShowingTaskProgressIndicatorChanged(aggregating);
        },
        Qt::QueuedConnection);
}

} // namespace Vorlet::App
