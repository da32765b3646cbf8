#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QObject;

namespace Vorlet::Views {

// Hands addresses and files to the desktop (the default browser, the file viewer). Every view
// opens through here, so a test puts its own function in place and checks what would have
// been opened.
namespace DesktopOpener {

using Opener = std::function<void(const QUrl &url)>;

// Opens the address with the desktop's default handler.
void open(const QUrl &url);
// The same, and `refused` runs (in `context`'s thread, while it lives) when no program took the
// address: the desktop has no opener, or its opener found no program for the address.
void open(const QUrl &url, QObject *context, std::function<void()> refused);
// Replaces the opener; an empty function restores the desktop's.
void setOpener(Opener opener);

// The file viewer showing the folder itself (through the opener, as a file address).
void revealFolder(const QString &folder);

// The file viewer showing the folder of the file with the file selected (the desktop's file
// manager over D-Bus; the folder itself where none answers).
void revealFile(const QString &path);
using Revealer = std::function<void(const QString &path)>;
// Replaces how files are revealed; an empty function restores the desktop's.
void setRevealer(Revealer revealer);

// A program started for the user, detached, with its arguments (never through a shell).
struct Launch
{
    QString program;
    QStringList arguments;
    QString workingFolder;
    friend bool operator==(const Launch &, const Launch &) = default;
};
using Launcher = std::function<bool(const Launch &launch)>;
// Replaces how programs are started; an empty function restores the real start.
void setLauncher(Launcher launcher);

// Whether the desktop has the application: a desktop entry "<id>.desktop" among the
// application folders (for example "code").
bool isApplicationInstalled(const QString &applicationId);
// Opens the folder with that application (its entry's command line, the folder in place of its
// file or address field); nothing when it is not installed or the folder is missing.
void openWithApplication(const QString &applicationId, const QString &folder);
// The desktop's terminal, working in the folder.
void openTerminal(const QString &folder);

} // namespace DesktopOpener

} // namespace Vorlet::Views
