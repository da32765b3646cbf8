#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace Vorlet::Render {

// Watches one template's folder in the library (the one it was loaded from) and calls the change action
// once a burst of changes has settled: any file of the template counts (its description, page
// templates, partials and assets), written in place or saved by writing a new file and renaming
// it over the old one. A ".git" folder inside is not watched. Lives on the thread that made it.
class TemplateMonitor final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TemplateMonitor)
public:
    // The quiet time after the last change before the action runs.
    static constexpr int settleMilliseconds = 300;

    TemplateMonitor(QString id, QString folder, std::function<void()> templateDidChange,
                    QObject *parent = nullptr);

    // "vorlet.template.monitor." and the lower-case hex MD5 of the id's UTF-8 bytes; also the
    // monitor's object name.
    static QString label(const QString &id);

    // Begins watching; without "template.json" in the folder the monitor stays idle.
    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const { return m_monitoring; }
    const QString &id() const { return m_id; }

private:
    QByteArray arm();
    void changed();

    QString m_id;
    QString m_folder;
    std::function<void()> m_templateDidChange;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QByteArray m_fingerprint; // of the entries as last seen
    bool m_monitoring = false;
};

} // namespace Vorlet::Render
