/*
 * Fills the main window's menu bar and wires its items to what they set off. Most go straight to
 * AppCommands; settings, quit, about and the sidebar switch leave as signals, which the main
 * window handles; the template browser and the published folders open their own windows. Enabled
 * states are worked out afresh by updateEnabled, which runs at construction, on change signals of
 * the menu state and the updater, and when a Writer menu is about to open. Writer windows share
 * the same action objects through addWriterMenu, so one update serves every menu that shows them.
 */
#include "appmenubar.h"

#include "appcommands.h"
#include "tr.h"
#include "vorletupdater.h"

#include <folders/dashboard/pfdashboardwindow.h>
#include <model/ipfsgateway.h>
#include <templatebrowser/tbwindow.h>
#include <store/shell/keyboardshortcuthelper.h>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QApplication>
#include <QMenuBar>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

AppMenuBar::AppMenuBar(QMainWindow &window, AppCommands &commands, Store::KeyboardShortcutHelper &menuState,
                       VorletUpdater &updater, QObject *parent)
    : QObject(parent)
    , m_commands(commands)
    , m_menuState(menuState)
    , m_updater(updater)
{
    QMenuBar *bar = window.menuBar();
    const QString edition = Model::IPFSGateways::editionName();
    // Makes every item of this bar. An item without keys gets no shortcut; one with keys gets the
    // application-wide context, so it answers in the program's other windows as well.
    const auto add = [&window](QMenu *menu, const QString &title, const QKeySequence &keys = {}) {
        QAction *action = menu->addAction(title);
        if (!keys.isEmpty()) {
            action->setShortcut(keys);
            action->setShortcutContext(Qt::ApplicationShortcut);
        }
        window.addAction(action); // shortcuts work while the menu bar is hidden too
        return action;
    };

    fileMenu = bar->addMenu(Tr::tr("&File"));
    openIPFSResource = add(fileMenu, Tr::tr("Open IPFS &Resource"));
    fileMenu->addSeparator();
    importPosts = add(fileMenu, Tr::tr("Import &Posts"));
    importSite = add(fileMenu, Tr::tr("&Import Site"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
    rebuildSite = add(fileMenu, Tr::tr("Re&build Site"), QKeySequence(Qt::CTRL | Qt::Key_R));
    fileMenu->addSeparator();
    settings = add(fileMenu, Tr::tr("&Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // On macOS Qt moves items with this role, like the quit and about roles below, into the
    // application menu; elsewhere they stay where they were added.
    settings->setMenuRole(QAction::PreferencesRole);
    fileMenu->addSeparator();
    // Platforms of the Windows kind bind nothing to Quit; Ctrl+Q is the desktop's own habit.
    const QKeySequence quitKeys = QKeySequence::keyBindings(QKeySequence::Quit).value(0, QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The platform's first binding for Quit is taken if it has one; value(0, …) falls back to
    // Ctrl+Q when the list is empty.
    quit = add(fileMenu, Tr::tr("&Quit %1").arg(edition), quitKeys);
    quit->setMenuRole(QAction::QuitRole);
    // A window-modal sheet blocks the main window's shortcuts; Quit goes with every window that
    // takes the focus, so it works over the sheets and in the other windows too.
    // Menus are windows too, but there an added action shows as one more item.
    connect(qApp, &QApplication::focusChanged, this, [action = quit](QWidget *, QWidget *now) {
        // The new focus widget is null when the focus leaves the application, and then there is no
        // window to add to.
        QWidget *focused = now ? now->window() : nullptr;
        // Focus returns to the same window many times, so the item is added only if the window
        // does not hold it yet. The main window has had it since add().
        if (focused && !qobject_cast<QMenu *>(focused) && !focused->actions().contains(action))
            focused->addAction(action);
    });

    // The Window menu below takes W as its access key, so this one uses R.
    writerMenu = bar->addMenu(Tr::tr("W&riter"));
    send = add(writerMenu, Tr::tr("&Send"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    writerMenu->addSeparator();
    insertEmoji = add(writerMenu, Tr::tr("Insert &Emoji"));
    attachPhoto = add(writerMenu, Tr::tr("Attach &Photo"));
    attachVideo = add(writerMenu, Tr::tr("Attach &Video"));
    attachAudio = add(writerMenu, Tr::tr("Attach &Audio"));
    writerMenu->addSeparator();
    removeAttachments = add(writerMenu, Tr::tr("&Remove Attachments"));

    viewMenu = bar->addMenu(Tr::tr("&View"));
    toggleSidebar = add(viewMenu, Tr::tr("Show &Sidebar"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    toggleSidebar->setCheckable(true);
    // Set before toggled is connected, so nothing is emitted to the window. The sidebar starts out
    // shown, which matches.
    toggleSidebar->setChecked(true);

    windowMenu = bar->addMenu(Tr::tr("&Window"));
    templateBrowser = add(windowMenu, Tr::tr("&Templates"));
    publishedFolders = add(windowMenu, Tr::tr("&Published Folders"));

    helpMenu = bar->addMenu(Tr::tr("&Help"));
    learnMore = add(helpMenu, Tr::tr("&Learn more about %1").arg(edition));
    community = add(helpMenu, Tr::tr("&Discord"));
    helpMenu->addSeparator();
    checkForUpdates = add(helpMenu, Tr::tr("Check for &Updates"));
    // Its tooltip says what a check does, or why none can start (updateEnabled).
    helpMenu->setToolTipsVisible(true);
    about = add(helpMenu, Tr::tr("&About %1").arg(edition));
    about->setMenuRole(QAction::AboutRole);

    connect(openIPFSResource, &QAction::triggered, &commands, &AppCommands::openIPFSResource);
    connect(importPosts, &QAction::triggered, &commands, &AppCommands::importPosts);
    connect(importSite, &QAction::triggered, &commands, &AppCommands::importSite);
    connect(rebuildSite, &QAction::triggered, &commands, &AppCommands::rebuildActiveSite);
    // Settings, like quit and about, needs the window or the shell, which this class does not
    // know, so it only emits a signal.
    connect(settings, &QAction::triggered, this, &AppMenuBar::settingsRequested);
    connect(quit, &QAction::triggered, this, &AppMenuBar::quitRequested);
    connect(send, &QAction::triggered, &commands, &AppCommands::sendFromActiveWriter);
    connect(insertEmoji, &QAction::triggered, &commands, &AppCommands::insertEmoji);
    // The three attach items share one command and differ only in the kind they pass.
    connect(attachPhoto, &QAction::triggered, &commands,
            [&commands] { commands.attachToActiveWriter(ShellServices::AttachmentKind::Photo); });
    connect(attachVideo, &QAction::triggered, &commands,
            [&commands] { commands.attachToActiveWriter(ShellServices::AttachmentKind::Video); });
    connect(attachAudio, &QAction::triggered, &commands,
            [&commands] { commands.attachToActiveWriter(ShellServices::AttachmentKind::Audio); });
    connect(removeAttachments, &QAction::triggered, &commands, &AppCommands::removeAttachments);
    // This must be toggled, not triggered: the toolbar button calls QAction::toggle(), which
    // changes the check mark without emitting triggered.
    connect(toggleSidebar, &QAction::toggled, this, &AppMenuBar::sidebarToggled);
    connect(templateBrowser, &QAction::triggered, this, [] { Render::TBWindow::open(); });
    connect(publishedFolders, &QAction::triggered, this, [] { Folders::PFDashboardWindow::open(); });
    connect(learnMore, &QAction::triggered, &commands, [&commands] { commands.openLink(AppCommands::homePage()); });
    connect(community, &QAction::triggered, &commands,
            [&commands] { commands.openLink(AppCommands::communityLink()); });
    connect(checkForUpdates, &QAction::triggered, &commands, &AppCommands::checkForUpdates);
    connect(about, &QAction::triggered, this, &AppMenuBar::aboutRequested);

    // Rebuild Site depends on the active site, the Writer items on the active writer window, and
    // the update item on the updater. Each source has its own signal, and all of them run the same
    // full refresh.
    connect(&menuState, &Store::KeyboardShortcutHelper::activeMyVorletChanged, this, &AppMenuBar::updateEnabled);
    connect(&menuState, &Store::KeyboardShortcutHelper::activeWriterWindowChanged, this,
            &AppMenuBar::updateEnabled);
    connect(&updater, &VorletUpdater::canCheckForUpdatesChanged, this, &AppMenuBar::updateEnabled);
    // The attachment count has no signal of its own: it is read each time the menu opens.
    connect(writerMenu, &QMenu::aboutToShow, this, &AppMenuBar::updateEnabled);
    // No signal has come yet, so the first states are computed here.
    updateEnabled();
}

QMenu *AppMenuBar::addWriterMenu(QMenuBar &bar)
{
    QMenu *menu = bar.addMenu(Tr::tr("&Writer"));
    menu->setObjectName(u"writerMenu"_s);
    // The actions stay owned by writerMenu and are only shown a second time. Their connections,
    // shortcuts and enabled states come with them, so connecting them again here would run each
    // command twice.
    menu->addActions(writerMenu->actions()); // the very items, separators included
    // The attachment count has to be read when this copy opens too, since the main window's menu
    // may stay closed meanwhile.
    connect(menu, &QMenu::aboutToShow, this, &AppMenuBar::updateEnabled);
    return menu;
}

// Keeps nothing between calls and reads current values only, so it may run at any time and as
// often as needed.
void AppMenuBar::updateEnabled()
{
    rebuildSite->setEnabled(m_menuState.activeMyVorlet() != nullptr);
    QObject *writer = m_menuState.activeWriterWindow();
    for (QAction *action : {send, insertEmoji, attachPhoto, attachVideo, attachAudio})
        action->setEnabled(writer != nullptr);
    const ShellServices &services = m_commands.services();
    // Without a writer the test stops before hasAttachments is asked about null. With a writer
    // that holds no attachments, Send is enabled and this item is not.
    removeAttachments->setEnabled(writer && services.hasAttachments(writer));
    checkForUpdates->setEnabled(m_updater.canCheckForUpdates());
    // The status text goes out both ways: as a tooltip over the menu and as a tip for a status
    // bar. It is refreshed together with the enabled state, so the two agree.
    checkForUpdates->setToolTip(m_updater.status());
    checkForUpdates->setStatusTip(m_updater.status());
}

} // namespace Vorlet::App
