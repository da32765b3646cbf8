#pragma once

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>

namespace Vorlet::Folders {

// What the published-folder store asks of the desktop; the dashboard puts the real ones in
// place. Unset entries do nothing (an alert is then only logged).
struct PublishedFolderHooks
{
    std::function<void(const QString &title, const QString &text)> alert;
    // An alert with a button for a way out beside "Cancel"; true when that was chosen.
    std::function<bool(const QString &title, const QString &text, const QString &action)> offer;
    // A folder the user chose with that message, or nothing.
    std::function<QString(const QString &message)> chooseFolder;
    std::function<void(const QUrl &url)> openUrl;
    // The desktop notice; false when it could not be given.
    std::function<QCoro::Task<bool>(QString identifier, QString title, QString subtitle)> notify;
    // Content identifiers other parts keep pinned (the own sites' last published ones).
    std::function<QSet<QString>()> otherPinnedCIDs;
    // Brings the dashboard window up (after a folder was added).
    std::function<void()> showDashboard;

    // The alert, or the log when there is none.
    void showAlert(const QString &title, const QString &text) const
    {
        if (alert)
            alert(title, text);
        else
            qWarning("%s: %s", qUtf8Printable(title), qUtf8Printable(text));
    }
};

} // namespace Vorlet::Folders
