#pragma once

#include "vorletpublishedfolder.h"

#include <QObject>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace Vorlet::Ipfs {
class IPFSState;
} // namespace Vorlet::Ipfs

namespace Vorlet::Folders {

class PublishedFolderList;
class PublishedFolderWatch;

// What the dashboard shows of the published folders: the selected folder, its preview through
// the local gateway, the windows' titles and the toolbar's back and forward.
class FolderDashboardState final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderDashboardState)
public:
    static constexpr auto selectedFolderIDKey = "PublishedFoldersDashboardSelectedFolderID";

    // Over parts that outlive it.
    FolderDashboardState(const PublishedFolderList &list, const PublishedFolderWatch &watch, Ipfs::IPFSState &state,
                         QObject *parent = nullptr);

    std::optional<QUuid> selectedFolderID() const { return m_selectedFolderID; }
    // Another folder than the current one: remembered, toolbar refreshed, preview and titles.
    void setSelectedFolderID(const std::optional<QUuid> &id);
    // The folder remembered at the last selection, when there is one.
    void restoreSelectedFolderID();
    std::optional<VorletPublishedFolder> selectedFolder() const;

    bool canGoBackward() const { return m_canGoBackward; }
    bool canGoForward() const { return m_canGoForward; }
    std::optional<QUrl> backwardURL() const { return m_backwardURL; }
    std::optional<QUrl> forwardURL() const { return m_forwardURL; }

    void loadPreview();
    void updateWindowTitles();
    void updateToolbarState(const QUrl &current, bool canGoForward, const std::optional<QUrl> &forward,
                            bool canGoBackward, const std::optional<QUrl> &backward);

    // The public and local gateway addresses of a published folder.
    std::optional<QUrl> publicGatewayURL(const VorletPublishedFolder &folder) const;
    std::optional<QUrl> localGatewayURL(const VorletPublishedFolder &folder) const;

Q_SIGNALS:
    void selectedFolderIDChanged();
    void browsingStateChanged();

private:
    const PublishedFolderList &m_list;
    const PublishedFolderWatch &m_watch;
    Ipfs::IPFSState &m_state;
    std::optional<QUuid> m_selectedFolderID;
    bool m_selectedFolderIDChanged = false;
    bool m_canGoForward = false;
    bool m_canGoBackward = false;
    std::optional<QUrl> m_backwardURL;
    std::optional<QUrl> m_forwardURL;
};

} // namespace Vorlet::Folders
