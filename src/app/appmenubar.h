#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;

namespace Vorlet::Store {
class KeyboardShortcutHelper;
}

namespace Vorlet::App {

class AppCommands;
class VorletUpdater;

// The menu bar of the main window: File (Open IPFS Resource, the imports, Rebuild Site,
// Settings, Quit), Writer, View (the sidebar), Window (the template browser and the published
// folders), Help (the two links, Check for Updates, About).
// Enabled states follow the menu state and the updater whenever they change.
class AppMenuBar final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppMenuBar)
public:
    AppMenuBar(QMainWindow &window, AppCommands &commands, Store::KeyboardShortcutHelper &menuState,
               VorletUpdater &updater, QObject *parent = nullptr);

    QAction *openIPFSResource = nullptr;
    QAction *importPosts = nullptr;
    QAction *importSite = nullptr;
    QAction *rebuildSite = nullptr;
    QAction *settings = nullptr;
    QAction *quit = nullptr;
    QAction *send = nullptr;
    QAction *insertEmoji = nullptr;
    QAction *attachPhoto = nullptr;
    QAction *attachVideo = nullptr;
    QAction *attachAudio = nullptr;
    QAction *removeAttachments = nullptr;
    QAction *toggleSidebar = nullptr;
    QAction *templateBrowser = nullptr;
    QAction *publishedFolders = nullptr;
    QAction *learnMore = nullptr;
    QAction *community = nullptr;
    QAction *checkForUpdates = nullptr;
    QAction *about = nullptr;

    QMenu *fileMenu = nullptr;
    QMenu *writerMenu = nullptr;
    QMenu *viewMenu = nullptr;
    QMenu *windowMenu = nullptr;
    QMenu *helpMenu = nullptr;

    // A writer window's Writer menu in its own menu bar `bar`: the same items as this one's.
    QMenu *addWriterMenu(QMenuBar &bar);

    // Recomputes every enabled state from the current values.
    void updateEnabled();

Q_SIGNALS:
    void settingsRequested();
    void quitRequested();
    void sidebarToggled(bool visible);
    void aboutRequested();

private:
    AppCommands &m_commands;
    Store::KeyboardShortcutHelper &m_menuState;
    VorletUpdater &m_updater;
};

} // namespace Vorlet::App
