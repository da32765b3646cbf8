#pragma once

#include <platform/result.h>

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>

namespace Vorlet::Folders {

class VorletDirectoryMonitor;

// Watches one published folder where its bookmark now leads and reports each change with the
// folder's id.
class VorletPublishedServiceMonitor final
{
    Q_DISABLE_COPY_MOVE(VorletPublishedServiceMonitor)
public:
    VorletPublishedServiceMonitor(QUrl url, QUuid folderID, std::function<void(const QUuid &)> changed);
    ~VorletPublishedServiceMonitor();

    // (Re)starts: resolves the bookmark, checks access, starts a new directory monitor.
    [[nodiscard]] Result<> start();
    void stop();

    const QUrl &url() const { return m_url; }
    const QUuid &folderID() const { return m_folderID; }

private:
    QUrl m_url;
    QUuid m_folderID;
    std::function<void(const QUuid &)> m_changed;
    std::unique_ptr<VorletDirectoryMonitor> m_monitor;
};

} // namespace Vorlet::Folders
