#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QWidget;

namespace Vorlet::Publish {
class VorletStatusManager;
}

namespace Vorlet::App {

class AppCommands;
class VorletUpdater;

// Where a list of opened files goes, decided by the first file's name (case-sensitive ending).
enum class OpenedFilesRoute {
    Nothing,         // an empty list
    SiteBundle,      // ".vorlet" or ".site": the first file alone, as a site backup
    ArticlePackages, // ".post": every file, to the article import
    QuickShare,      // anything else: every file, as the start of a quick post
};
OpenedFilesRoute routeOpenedFiles(const QList<QUrl> &files);

// The application's launch steps, the files the desktop hands over, and the quit guard.
class VorletZevoAppDelegate final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletZevoAppDelegate)
public:
    // The most files one launch may hand over; a longer list is refused with a message.
    static constexpr qsizetype maximumOpenedFiles = 1000;

    VorletZevoAppDelegate(AppCommands &commands, VorletUpdater &updater, QObject *parent = nullptr);

    // Before the windows: the launch preferences.
    void willFinishLaunching();
    // After the windows: notifications and the background update check.
    void didFinishLaunching();
    // The files of a launch or of a later launch handed over: imports or a quick post.
    void openFiles(const QList<QUrl> &files);
    // A "vorlet://" link opened with the application: its site is shown, once the user agrees
    // to follow it when it is neither the user's own nor followed yet. A bad link, or a site
    // that cannot be followed, is said in an alert.
    QCoro::Task<> openLink(QString link);
    // Wires the status manager's counters (busy sites, publishing folders), the API stop and
    // the alert over `window`; quitting then asks while work is under way.
    void installQuitGuard(Publish::VorletStatusManager &statusManager, QWidget *window);

    static constexpr char fullScreenMenuItemKey[] = "NSFullScreenMenuItemEverywhere";

private:
    QCoro::Task<> importPosts(QList<QUrl> files);

    AppCommands &m_commands;
    VorletUpdater &m_updater;
    QPointer<QWidget> m_window;
};

} // namespace Vorlet::App
