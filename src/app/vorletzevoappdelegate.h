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
    // that cannot be followed, is said in an alert. One question is open at a time: the sites
    // of later links wait their turn, at most maximumWaitingLinks of them; beyond that a link
    // is dropped, and one alert says so for the whole flood.
    QCoro::Task<> openLink(QString link);
    static constexpr qsizetype maximumWaitingLinks = 16;
    // The sites whose question waits for the one open now.
    const QStringList &waitingLinks() const { return m_waitingLinks; }
    // Wires the status manager's counters (busy sites, publishing folders), the API stop and
    // the alert over `window`; quitting then asks while work is under way.
    void installQuitGuard(Publish::VorletStatusManager &statusManager, QWidget *window);

    static constexpr char fullScreenMenuItemKey[] = "NSFullScreenMenuItemEverywhere";

private:
    QCoro::Task<> importPosts(QList<QUrl> files);
    // Shows the site when it is the user's own or followed already; gives whether it was.
    bool showKnownSite(const QString &name);
    // Asks about the waiting sites one after the other, following those the user agrees to.
    QCoro::Task<> askInTurn();

    AppCommands &m_commands;
    VorletUpdater &m_updater;
    QPointer<QWidget> m_window;
    QStringList m_waitingLinks;
    QString m_asked; // the site of the question open now
    bool m_asking = false;
    bool m_floodTold = false; // since the last question was answered with none waiting
};

} // namespace Vorlet::App
