#pragma once

// Records what the views would hand to the desktop.

#include <views/desktopopener.h>

#include <QSet>
#include <QStringList>
#include <QUrl>

class FakeOpener final : public Vorlet::Views::DesktopOpener
{
public:
    FakeOpener() { setShared(this); }
    ~FakeOpener() override { setShared(nullptr); }

    void openUrl(const QUrl &url) override { urls.append(url); }
    void revealFolder(const QString &folder) override { revealed.append(folder); }
    bool isApplicationInstalled(const QString &applicationId) override { return installed.contains(applicationId); }
    void openWithApplication(const QString &applicationId, const QString &folder) override
    {
        opened.append(applicationId + QStringLiteral(" ") + folder);
    }
    void openTerminal(const QString &folder) override { terminals.append(folder); }

    QSet<QString> installed;
    QList<QUrl> urls;
    QStringList revealed;
    QStringList opened;
    QStringList terminals;
};
