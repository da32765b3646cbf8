#pragma once

#include "vorletdownloaditem.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <optional>

class QWebEngineDownloadRequest;
class QWebEngineProfile;

namespace Vorlet::Media {

// The list of file downloads the downloads window shows, with the one half-second tick its
// rows follow their downloads by. Kept in memory for the life of the process.
class VorletDownloadsViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletDownloadsViewModel)

public:
    static VorletDownloadsViewModel &shared();
    explicit VorletDownloadsViewModel(QObject *parent = nullptr);

    [[nodiscard]] const QList<VorletDownloadItem> &downloads() const { return m_downloads; }
    void setDownloads(QList<VorletDownloadItem> downloads);
    [[nodiscard]] std::optional<QUuid> selectedDownloadID() const { return m_selectedDownloadID; }
    void setSelectedDownloadID(std::optional<QUuid> id);

    // Takes a download the web engine asks for: into the user's Downloads folder under a name
    // not yet taken there, accepted, and first in the list.
    void addDownload(QWebEngineDownloadRequest *request);
    // Every download the profile's pages start comes to this list.
    void watch(QWebEngineProfile *profile);

    // Cancels the item's download (also when it is not listed) and drops it from the list.
    void cancelDownload(const VorletDownloadItem &item);
    // Cancels every download, in list order, and empties the list.
    void cancelAllDownloads();

    // The tick runs while at least one row follows it.
    void subscribe(QObject *row);
    [[nodiscard]] const QTimer &timer() const { return m_timer; }

Q_SIGNALS:
    void downloadsChanged();
    void selectedDownloadIDChanged();
    void tick();

private:
    QList<VorletDownloadItem> m_downloads;
    std::optional<QUuid> m_selectedDownloadID;
    QTimer m_timer;
    int m_subscribers = 0;
};

} // namespace Vorlet::Media
