#pragma once

#include "shellservices.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <memory>

class QFileSystemWatcher;

namespace Vorlet::Publish {
class VorletStatusManager;
}

namespace Vorlet::Store {
class KeyboardShortcutHelper;
class VorletStore;
}

namespace Vorlet::App {

class AppCommands;
class AppMainWindow;
class LibraryLocation;
class VorletUpdater;
class VorletZevoAppDelegate;

// The running application put together: the store and menu state, the commands, the delegate,
// the library location, the main window and the quit guard. main() makes one with the services
// composeServices() filled; a test makes one the same way.
class AppShell final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppShell)
public:
    AppShell(Store::VorletStore &store, Store::KeyboardShortcutHelper &menuState, VorletUpdater &updater,
             Publish::VorletStatusManager &statusManager, ShellServices services, QObject *parent = nullptr);
    ~AppShell() override;

    // Shows the main window and runs the launch steps; then opens `files` (absolute paths).
    void launch(const QStringList &files = {});
    // Files handed over by a later launch: opened, and the window comes to the front.
    void openRequested(const QStringList &files);
    // Quit: asks first while work is under way; a signal from the system skips the question.
    void quit();
    // A signal from the system (its number; 0: none): open writers keep their edits as drafts
    // without a question, open alerts close, the node stops, and the application ends in
    // bounded time, with a non-zero status when that cut work off.
    void terminateNow(int signal = 0);

    // Every store again from the library root, then the selection cleared.
    QCoro::Task<> reloadLibrary();
    QCoro::Task<> settleLibrary();

    AppMainWindow &window() { return *m_window; }
    AppCommands &commands() { return *m_commands; }
    VorletZevoAppDelegate &delegate() { return *m_delegate; }
    LibraryLocation &libraryLocation() { return *m_location; }
    ShellServices &services() { return m_services; }

private:
    void watchLibrary();

    Store::VorletStore &m_store;
    Publish::VorletStatusManager &m_statusManager;
    ShellServices m_services;
    std::unique_ptr<AppCommands> m_commands;
    std::unique_ptr<VorletZevoAppDelegate> m_delegate;
    std::unique_ptr<LibraryLocation> m_location;
    std::unique_ptr<AppMainWindow> m_window;
    bool m_terminating = false;
    bool m_settling = false;
    QFileSystemWatcher *m_libraryWatch = nullptr;
};

} // namespace Vorlet::App
