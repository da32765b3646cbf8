#include "templatemonitor.h"

#include <render/debugline.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>
#include <QUrl>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

// inotify watches are a limited resource of the user: a template bigger than this is watched
// in its first entries only.
static constexpr int maximumWatchedEntries = 4000;

TemplateMonitor::TemplateMonitor(QString id, QString folder, std::function<void()> templateDidChange, QObject *parent)
    : QObject(parent)
    , m_id(std::move(id))
    , m_folder(std::move(folder))
    , m_templateDidChange(std::move(templateDidChange))
{
    setObjectName(label(m_id));
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMilliseconds);
    connect(&m_settle, &QTimer::timeout, this, &TemplateMonitor::changed);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
}

QString TemplateMonitor::label(const QString &id)
{
    return u"vorlet.template.monitor."_s
        + QString::fromLatin1(QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Md5).toHex());
}

void TemplateMonitor::startMonitoring()
{
    stopMonitoring();
    const QString description = QDir(m_folder).filePath(u"template.json"_s);
    if (!QFileInfo::exists(description)) {
        debugLine(u"template.json not found: "_s + QUrl::fromLocalFile(description).toString() + u", abort monitoring"_s);
        return;
    }
    m_monitoring = true;
    m_fingerprint = arm();
    debugLine(u"start template monitoring for "_s + m_id + u" at url: "_s + QUrl::fromLocalFile(description).toString());
}

void TemplateMonitor::stopMonitoring()
{
    m_monitoring = false;
    m_settle.stop();
    if (const QStringList watched = m_watcher.files() + m_watcher.directories(); !watched.isEmpty())
        m_watcher.removePaths(watched);
}

// Watches the folder, every folder and every file below it, and notes their names, sizes and
// times. A file replaced by a rename is a new file to inotify, so the set is made afresh after
// each change; a change that leaves every noted entry as it was (say a ".git" folder made)
// counts as none.
QByteArray TemplateMonitor::arm()
{
    if (const QStringList watched = m_watcher.files() + m_watcher.directories(); !watched.isEmpty())
        m_watcher.removePaths(watched);
    if (!QFileInfo(m_folder).isDir())
        return {};
    const QDir folder(m_folder);
    QStringList paths{m_folder};
    QCryptographicHash fingerprint(QCryptographicHash::Sha256);
    QDirIterator it(m_folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext() && paths.size() < maximumWatchedEntries) {
        const QString path = it.next();
        const QString relative = folder.relativeFilePath(path);
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || relative == u".git"_s || relative.startsWith(u".git/"_s))
            continue;
        paths.append(path);
        fingerprint.addData((relative + u'\t' + QString::number(info.size()) + u'\t'
                             + QString::number(info.lastModified().toMSecsSinceEpoch()) + u'\n')
                                .toUtf8());
    }
    m_watcher.addPaths(paths);
    return fingerprint.result();
}

void TemplateMonitor::changed()
{
    if (!m_monitoring)
        return;
    const QByteArray fingerprint = arm();
    if (fingerprint == m_fingerprint)
        return;
    m_fingerprint = fingerprint;
    if (m_templateDidChange)
        m_templateDidChange();
}

} // namespace Vorlet::Render
