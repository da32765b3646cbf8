#pragma once

#include <QString>
#include <QUrl>

namespace Vorlet::Views {

// Everything the views hand to the desktop: links for the browser, folders for the file
// viewer, folders for outside applications. One shared instance; tests put a recorder in its
// place with setShared().
class DesktopOpener
{
public:
    virtual ~DesktopOpener() = default;

    // The application's opener: the desktop's own unless a test set another.
    static DesktopOpener &shared();
    // Puts `opener` in place of the desktop's (nullptr: back to the desktop's); not owned.
    static void setShared(DesktopOpener *opener);

    // A link in the default application for its scheme (the browser for http and https).
    virtual void openUrl(const QUrl &url) = 0;
    // The file viewer, showing the folder itself.
    virtual void revealFolder(const QString &folder) = 0;
    // Whether the desktop knows the application (a desktop-entry id such as "code").
    virtual bool isApplicationInstalled(const QString &applicationId) = 0;
    // Opens the folder with that application; nothing when it is not installed.
    virtual void openWithApplication(const QString &applicationId, const QString &folder) = 0;
    // The desktop's terminal, working in the folder.
    virtual void openTerminal(const QString &folder) = 0;
};

} // namespace Vorlet::Views
