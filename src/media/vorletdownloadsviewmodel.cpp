/*
 * Holds the downloads, the selected id and the timer that rows refresh by. A request from a
 * watched profile is given a folder and a free name, accepted, wrapped as an item and put at the
 * front of the list. List changes go through setDownloads, which swaps the whole list before it
 * signals, so a listener reads the new one from downloads(). The timer is counted by subscribers
 * and stands still without any.
 */
#include "vorletdownloadsviewmodel.h"

#include "KQMediaView/imageoptionmenu.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>

namespace Vorlet::Media {

VorletDownloadsViewModel &VorletDownloadsViewModel::shared()
{
    static VorletDownloadsViewModel *model = new VorletDownloadsViewModel; // kept for the process
    return *model;
}

VorletDownloadsViewModel::VorletDownloadsViewModel(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(500);
    // A coarse timer may be about 5% off, here some 25 ms either way, which does not matter for a
    // progress display.
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &VorletDownloadsViewModel::tick);
}

void VorletDownloadsViewModel::setDownloads(QList<VorletDownloadItem> downloads)
{
    m_downloads = std::move(downloads);
    Q_EMIT downloadsChanged();
}

void VorletDownloadsViewModel::setSelectedDownloadID(std::optional<QUuid> id)
{
    if (m_selectedDownloadID == id)
        return;
    m_selectedDownloadID = id;
    Q_EMIT selectedDownloadIDChanged();
}

void VorletDownloadsViewModel::addDownload(QWebEngineDownloadRequest *request)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QDir().mkpath(folder);
    // Folder parts of the suggested name are dropped: "a/b.txt" becomes "b.txt".
    const QString name = QFileInfo(request->downloadFileName()).fileName();
    request->setDownloadDirectory(folder);
    // Downloads still running hold their names too: two of one file never write one path.
    const auto running = [this](const QString &path) {
        return std::any_of(m_downloads.cbegin(), m_downloads.cend(), [&path](const VorletDownloadItem &item) {
            // An item that has no file yet blocks no name.
            const std::optional<QUrl> file = item.download ? item.download->fileURL() : std::nullopt;
            return file && file->toLocalFile() == path;
        });
    };
    const QString path = ImageOptionMenu::freePath(folder, name.isEmpty() ? QStringLiteral("download") : name, running);
    request->setDownloadFileName(QFileInfo(path).fileName());
    // Folder and name have to be set before this call; the engine takes no change to them once the
    // request is accepted.
    request->accept();
    QList<VorletDownloadItem> downloads = m_downloads;
    downloads.prepend({QUuid::createUuid(), QDateTime::currentDateTime(), std::make_shared<DownloadProgress>(request)});
    setDownloads(std::move(downloads));
}

void VorletDownloadsViewModel::watch(QWebEngineProfile *profile)
{
    connect(profile, &QWebEngineProfile::downloadRequested, this, &VorletDownloadsViewModel::addDownload);
}

void VorletDownloadsViewModel::cancelDownload(const VorletDownloadItem &item)
{
    if (item.download)
        item.download->cancel();
    QList<VorletDownloadItem> kept;
    // The item may be a reference into m_downloads, so that list stays untouched until the loop is
    // done with the id. An unlisted id leaves the same items, yet downloadsChanged is still sent.
    for (const VorletDownloadItem &listed : std::as_const(m_downloads)) {
        if (listed.id != item.id)
            kept.append(listed);
    }
    setDownloads(std::move(kept));
}

void VorletDownloadsViewModel::cancelAllDownloads()
{
    for (const VorletDownloadItem &item : std::as_const(m_downloads)) {
        if (item.download)
            item.download->cancel();
    }
    setDownloads({});
}

void VorletDownloadsViewModel::subscribe(QObject *row)
{
    // With two rows the count is 2; losing one leaves 1 and the timer runs on, losing the other
    // gives 0 and stops it. The lambda leaves the row alone, since it is already being destroyed
    // by then.
    if (m_subscribers++ == 0)
        m_timer.start();
    connect(row, &QObject::destroyed, this, [this] {
        if (--m_subscribers == 0)
            m_timer.stop();
    });
}

} // namespace Vorlet::Media
