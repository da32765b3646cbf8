/*
 * Holds the dashboard's selected folder and derives from it the preview address, the window titles
 * and the state of the back and forward buttons. A new selection is stored in the settings and
 * announced at once, while preview and titles follow on the next turn of the event loop. The
 * results go out as notifications, and the preview's browsing state comes back through
 * updateToolbarState(). Loading a preview sets a flag that makes the next such report clear the
 * buttons.
 */
#include "folderdashboardstate.h"

#include "dashboardnotifications.h"
#include "publishedfolderlist.h"
#include "publishedfolderwatch.h"
#include "storesupport.h"
#include "tr.h"

#include <ipfs/ipfsstate.h>
#include <model/helpers.h>
#include <model/ipfsgateway.h>
#include <model/jsoncoder.h>

#include <QFileInfo>
#include <QSettings>
#include <QTimer>
#include <QVariantMap>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;
using StoreSupport::post;
namespace Notification = DashboardNotification;

FolderDashboardState::FolderDashboardState(const PublishedFolderList &list, const PublishedFolderWatch &watch,
                                           Ipfs::IPFSState &state, QObject *parent)
    : QObject(parent)
    , m_list(list)
    , m_watch(watch)
    , m_state(state)
{
}

void FolderDashboardState::setSelectedFolderID(const std::optional<QUuid> &id)
{
    // Clearing the selection leaves the stored id in the settings, so restoreSelectedFolderID()
    // can still bring back the last folder chosen.
    if (!id) {
        if (m_selectedFolderID) {
            m_selectedFolderID.reset();
            Q_EMIT selectedFolderIDChanged();
        }
        return;
    }
    if (id == m_selectedFolderID)
        return;
    m_selectedFolderID = id;
    QSettings().setValue(QString::fromLatin1(selectedFolderIDKey), Model::JSONCoder::encodeUuid(*id));
    Q_EMIT selectedFolderIDChanged();
    post(Notification::refreshToolbar);
    // Both calls read the selection when the timer fires, not when it is set: going from A to B to
    // C within one turn shows C. With this object as context, the timer is dropped if the object
    // is destroyed first.
    QTimer::singleShot(0, this, [this] {
        loadPreview();
        updateWindowTitles();
    });
}

void FolderDashboardState::restoreSelectedFolderID()
{
    const QVariant stored = QSettings().value(QString::fromLatin1(selectedFolderIDKey));
    if (stored.typeId() == QMetaType::QString) {
        // Text that is no id gives a null QUuid, which clears the selection; a stored value of
        // another type leaves the selection as it is.
        const QUuid id = QUuid::fromString(stored.toString());
        setSelectedFolderID(id.isNull() ? std::nullopt : std::optional<QUuid>(id));
    }
}

std::optional<VorletPublishedFolder> FolderDashboardState::selectedFolder() const
{
    // Looked up anew on each call, so an id whose folder has left the list yields nothing even
    // though it is still selected.
    return m_selectedFolderID ? m_list.folder(*m_selectedFolderID) : std::nullopt;
}

void FolderDashboardState::loadPreview()
{
    const std::optional<VorletPublishedFolder> selected = selectedFolder();
    if (!selected || !selected->isPublished())
        return;
    const std::optional<QUrl> url = localGatewayURL(*selected);
    if (!url)
        return;
    // The order matters: the history is reset for this folder and the flag raised before the
    // address goes out, so a browsing report caused by the load already finds the flag set.
    post(Notification::resetWebViewHistory, QVariant::fromValue(selected->id));
    m_selectedFolderIDChanged = true;
    post(Notification::loadPreviewURL, *url);
}

void FolderDashboardState::updateWindowTitles()
{
    QString title = Tr::tr("Published Folders Dashboard");
    QString subtitle;
    if (const std::optional<VorletPublishedFolder> selected = selectedFolder()) {
        title = selected->folderName();
        subtitle = selected->published ? Tr::tr("Last Published: ") + Model::relativeDescription(*selected->published)
                                       : Tr::tr("Never Published");
        // Missing takes precedence over changed, so at most one of the two suffixes is added. A
        // folder that was never published can be marked missing too.
        if (!QFileInfo(selected->url.toLocalFile()).isDir())
            subtitle += Tr::tr(" · Missing");
        else if (m_watch.changedSincePublish(selected->id))
            subtitle += Tr::tr(" · Changed since");
    }
    post(Notification::updateWindowTitles, QVariantMap{{u"title"_s, title}, {u"subtitle"_s, subtitle}});
}

void FolderDashboardState::updateToolbarState(const QUrl &current, bool canGoForward,
                                              const std::optional<QUrl> &forward, bool canGoBackward,
                                              const std::optional<QUrl> &backward)
{
    if (!m_selectedFolderID)
        return;
    // The first report after loadPreview() may still describe the previous folder's pages, so its
    // values are dropped and both directions cleared; later reports are taken as given.
    if (m_selectedFolderIDChanged) {
        m_selectedFolderIDChanged = false;
        m_canGoForward = m_canGoBackward = false;
        m_forwardURL.reset();
        m_backwardURL.reset();
    } else {
        m_canGoForward = canGoForward;
        m_forwardURL = canGoForward ? forward : std::nullopt;
        m_canGoBackward = canGoBackward;
        m_backwardURL = canGoBackward ? backward : std::nullopt;
        // An entry equal to the page already shown leads nowhere, so that direction is switched
        // off, whatever the caller's flag says.
        if (backward && *backward == current) {
            m_canGoBackward = false;
            m_backwardURL.reset();
        }
        if (forward && *forward == current) {
            m_canGoForward = false;
            m_forwardURL.reset();
        }
        // Going back never leads to the page shown while nothing is selected.
        if (m_canGoBackward && (!m_backwardURL || !m_backwardURL->isValid() || m_backwardURL->scheme() == u"data"_s
                                || m_backwardURL->scheme() == u"about"_s)) {
            m_canGoBackward = false;
            m_backwardURL.reset();
        }
    }
    Q_EMIT browsingStateChanged();
    post(Notification::refreshToolbar);
}

std::optional<QUrl> FolderDashboardState::publicGatewayURL(const VorletPublishedFolder &folder) const
{
    if (!folder.isPublished())
        return std::nullopt;
    // The gateway chosen in Settings, which the sites' own links use too.
    const QUrl url(u"https://"_s + Model::IPFSGateways::ipnsHost(*folder.publishedLink, Model::IPFSGateways::preferredGateway())
                       + u'/',
                   QUrl::StrictMode);
    // Strict parsing turns a malformed link into an invalid address, and the host check catches an
    // empty host name.
    return url.isValid() && !url.host().isEmpty() ? std::optional<QUrl>(url) : std::nullopt;
}

std::optional<QUrl> FolderDashboardState::localGatewayURL(const VorletPublishedFolder &folder) const
{
    if (!folder.isPublished())
        return std::nullopt;
    // The gateway is asked for on each call, so a changed one is used from the next preview on.
    const QUrl url(m_state.getGateway() + u"/ipns/"_s + *folder.publishedLink, QUrl::StrictMode);
    return url.isValid() ? std::optional<QUrl>(url) : std::nullopt;
}

} // namespace Vorlet::Folders
