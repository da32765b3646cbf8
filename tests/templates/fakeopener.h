#pragma once

// Records what the views would hand to the desktop: addresses and started programs. An
// application counts as installed when the test writes its desktop entry.

#include <views/widgets/desktopopener.h>

#include <QDir>
#include <QFile>
#include <QList>
#include <QStandardPaths>
#include <QUrl>

class FakeOpener final
{
public:
    FakeOpener()
    {
        Vorlet::Views::DesktopOpener::setOpener([this](const QUrl &url) { urls.append(url); });
        Vorlet::Views::DesktopOpener::setLauncher([this](const Vorlet::Views::DesktopOpener::Launch &launch) {
            launches.append(launch);
            return true;
        });
    }
    ~FakeOpener()
    {
        Vorlet::Views::DesktopOpener::setOpener({});
        Vorlet::Views::DesktopOpener::setLauncher({});
        for (const QString &entry : m_entries)
            QFile::remove(entry);
    }

    // A desktop entry for the id whose command opens its file argument.
    void install(const QString &applicationId)
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
        QDir().mkpath(folder);
        QFile entry(folder + QStringLiteral("/") + applicationId + QStringLiteral(".desktop"));
        entry.open(QIODevice::WriteOnly);
        entry.write("[Desktop Entry]\nType=Application\nName=" + applicationId.toUtf8() + "\nExec=/usr/bin/"
                    + applicationId.toUtf8() + " --new-window %F\n");
        m_entries.append(entry.fileName());
    }

    QList<QUrl> urls;
    QList<Vorlet::Views::DesktopOpener::Launch> launches;

private:
    QStringList m_entries;
};
