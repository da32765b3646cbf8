#pragma once

#include <QMainWindow>
#include "appsettingsview.h"

#include <QIcon>
#include <QPointer>

class QLabel;
class QSplitter;
class QToolBar;

namespace Vorlet::Store {
class KeyboardShortcutHelper;
class VorletStore;
}

namespace Vorlet::Ipfs {
class IPFSState;
}

namespace Vorlet::Views {
class FlagSheet;
}

namespace Vorlet::App {

class AppCommands;
class AppContentView;
class AppMenuBar;
class LibraryLocation;
class VorletUpdater;
struct ShellServices;

// The one main window: the sidebar beside the content column, the toolbar, the menu bar, the
// three sheets raised by the store's flags, and the settings window it opens.
class AppMainWindow final : public QMainWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppMainWindow)
public:
    AppMainWindow(Store::VorletStore &store, Store::KeyboardShortcutHelper &menuState, VorletUpdater &updater,
                  ShellServices &services, AppCommands &commands, LibraryLocation &location,
                  QWidget *parent = nullptr);

    AppContentView *content() const { return m_content; }
    AppMenuBar *menus() const { return m_menus; }
    QToolBar *toolBar() const { return m_toolBar; }
    QWidget *sidebar() const { return m_sidebar; }
    // The local node whose state the sidebar's bar shows.
    void showNodeState(Ipfs::IPFSState &state);
    Views::FlagSheet *ipnsSheet() const { return m_ipnsSheet; }
    AppSettingsView *settingsWindow() const { return m_settings; }

    void showSettings();
    void showAbout();
    // The program's icon: the desktop theme's, else the one it carries.
    static QIcon appIcon();

    // The settings keys of the window's frame and of its sidebar's width, kept between starts.
    static inline const QString frameKey = QStringLiteral("VorletMainWindowFrame");
    static inline const QString splitterKey = QStringLiteral("VorletMainWindowSplitter");

Q_SIGNALS:
    void quitRequested();

protected:
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateTitle();
    void saveFrame();

    Store::VorletStore &m_store;
    ShellServices &m_services;
    LibraryLocation &m_location;
    AppContentView *m_content = nullptr;
    AppMenuBar *m_menus = nullptr;
    QToolBar *m_toolBar = nullptr;
    QLabel *m_heading = nullptr;
    QWidget *m_sidebar = nullptr;
    bool m_frameRestored = false;
    QSplitter *m_splitter = nullptr;
    Views::FlagSheet *m_ipnsSheet = nullptr;
    QPointer<AppSettingsView> m_settings;
};

} // namespace Vorlet::App
