/*
 * Builds the main window in its constructor and afterwards reacts to signals and events: menu
 * signals open the settings or the about box or are passed on as quitRequested, and the store's
 * title signals run updateTitle. The constructor's order matters, because the toolbar button
 * connects to an action of the menus and updateTitle writes into the heading label. Its last steps
 * apply the stored frame and then set m_frameRestored, the flag that lets saveFrame write. From
 * then on moves, resizes and splitter drags all go through saveFrame into the same two settings
 * keys.
 */
#include "appmainwindow.h"

#include "appcommands.h"
#include "appcontentview.h"
#include "appmenubar.h"
#include "appsettingsview.h"
#include "myvorletipnsview.h"
#include "shellservices.h"
#include "tr.h"
#include "vorletupdater.h"

#include <model/ipfsgateway.h>
#include <store/shell/keyboardshortcuthelper.h>
#include <store/vorletstore.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/desktopopener.h>
#include <views/appsidebarview.h>
#include <views/sheets/flagsheet.h>
#include <views/widgets/symbolicons.h>
#include <views/widgets/windowframe.h>

#include <QGuiApplication>
#include <QIcon>
#include <QScreen>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QSplitter>
#include <QToolBar>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

AppMainWindow::AppMainWindow(Store::VorletStore &store, Store::KeyboardShortcutHelper &menuState,
                             VorletUpdater &updater, ShellServices &services, AppCommands &commands,
                             LibraryLocation &location, QWidget *parent)
    : QMainWindow(parent)
    , m_store(store)
    , m_services(services)
    , m_location(location)
{
    setObjectName(Store::VorletStore::isTindrelEdition() ? u"tindrelMainWindow"_s : u"vorletMainWindow"_s);
    // This is also the floor of the opening size below. With 1280 by 720 available, 90 percent is
    // 1152 by 648, so the window opens at 1100 by 648; with 640 by 480 available, the width of 576
    // is raised to 600.
    setMinimumSize(600, 400);
    // Roomy at first, within the screen it opens on with room for the window manager's frame.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        resize(QSize(1100, 720).boundedTo(screen->availableGeometry().size() * 0.9).expandedTo(minimumSize()));
    else
        resize(1100, 720);
    setUnifiedTitleAndToolBarOnMac(true);

    m_menus = new AppMenuBar(*this, commands, menuState, updater, this);
    connect(m_menus, &AppMenuBar::settingsRequested, this, &AppMainWindow::showSettings);
    connect(m_menus, &AppMenuBar::aboutRequested, this, &AppMainWindow::showAbout);
    // Signal to signal: nothing closes here, the listener decides how the program ends.
    connect(m_menus, &AppMenuBar::quitRequested, this, &AppMainWindow::quitRequested);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    // Otherwise a drag could squeeze the sidebar to nothing; now it stops at the minimum width set
    // below.
    m_splitter->setChildrenCollapsible(false);
    m_sidebar = new Views::AppSidebarView(store, nullptr, services.sidebar);
    m_sidebar->setMinimumWidth(200);
    m_content = new AppContentView(store, services, m_splitter);
    // The sidebar has to go in first: the stretch factors and sizes below count it as index 0 and
    // the content as index 1.
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_content);
    // Extra width goes to the content column while the sidebar keeps its own. The sizes add up to
    // the 1100 the window asks for, and a stored splitter state replaces them further down.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({240, 860});
    setCentralWidget(m_splitter);
    connect(m_menus, &AppMenuBar::sidebarToggled, m_sidebar, &QWidget::setVisible);

    m_toolBar = addToolBar(Tr::tr("Toolbar"));
    m_toolBar->setObjectName(u"mainToolBar"_s);
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(18, 18));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    QAction *toggleSidebar = m_toolBar->addAction(Views::SymbolIcons::icon(u"sidebar.left"_s), Tr::tr("Toggle Sidebar"));
    toggleSidebar->setToolTip(Tr::tr("Toggle Sidebar"));
    // The View menu's item does the work, so both stay in step.
    connect(toggleSidebar, &QAction::triggered, m_menus->toggleSidebar, &QAction::toggle);
    // The title and subtitle stand at the toolbar's start, as the window's heading.
    m_heading = new QLabel(m_toolBar);
    // The label reads its text as HTML, so updateTitle must escape whatever it puts in.
    m_heading->setTextFormat(Qt::RichText);
    m_heading->setContentsMargins(12, 0, 12, 0);
    m_toolBar->addWidget(m_heading);
    // The expanding spacer pushes the items the content view adds next to the far end of the
    // toolbar.
    auto *spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    m_content->addToolBarItems(m_toolBar);

    // Asks for the selection at the moment a sheet's content is made, not now, so each opening
    // gets the site selected then. It can be null, and the three factories below then return no
    // widget.
    const auto ownSite = [this]() -> Model::MyVorletModel * {
        return m_content->viewModel().selectedOwnSite();
    };
    new Views::FlagSheet(this, &store, &Store::VorletStore::isConfiguringMintChanged,
                  {[&store] { return store.isConfiguringMint(); }, [&store](bool v) { store.setIsConfiguringMint(v); },
                   [this, ownSite]() -> QWidget * {
                       Model::MyVorletModel *site = ownSite();
                       return site ? m_services.makeMintSettings(site) : nullptr;
                   }});
    new Views::FlagSheet(this, &store, &Store::VorletStore::isConfiguringAggregationChanged,
                  {[&store] { return store.isConfiguringAggregation(); },
                   [&store](bool v) { store.setIsConfiguringAggregation(v); },
                   [this, ownSite]() -> QWidget * {
                       Model::MyVorletModel *site = ownSite();
                       return site ? m_services.makeAggregationSettings(site) : nullptr;
                   }});
    // Kept in a member, unlike the two sheets above, because ipnsSheet() hands it out.
    m_ipnsSheet = new Views::FlagSheet(this, &store, &Store::VorletStore::isShowingVorletIPNSChanged,
                                {[&store] { return store.isShowingVorletIPNS(); },
                                 [&store](bool v) { store.setIsShowingVorletIPNS(v); },
                                 [ownSite]() -> QWidget * {
                                     Model::MyVorletModel *site = ownSite();
                                     return site ? new MyVorletIPNSView(site) : nullptr;
                                 }});

    connect(&store, &Store::VorletStore::navigationTitleChanged, this, &AppMainWindow::updateTitle);
    connect(&store, &Store::VorletStore::navigationSubtitleChanged, this, &AppMainWindow::updateTitle);
    // The signals tell only of later changes, so the first title is set by hand.
    updateTitle();

    // The window opens where it was left, as large as it was, with the sidebar as wide.
    const QSettings settings;
    // On a first start the key is missing and the array empty, so the default size above stays.
    if (const QByteArray frame = settings.value(frameKey).toByteArray(); !frame.isEmpty())
        restoreGeometry(frame);
    Views::WindowFrame::keepInside(this); // a frame kept on a larger screen
    if (const QByteArray split = settings.value(splitterKey).toByteArray(); !split.isEmpty())
        m_splitter->restoreState(split);
    // A splitter drag moves or resizes no window, so the two event handlers would miss it.
    connect(m_splitter, &QSplitter::splitterMoved, this, &AppMainWindow::saveFrame);
    m_frameRestored = true;
}

void AppMainWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    saveFrame();
}

void AppMainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    saveFrame();
}

void AppMainWindow::saveFrame()
{
    // Before the stored frame is applied, a save would overwrite it with the defaults, and
    // m_splitter may still be null. A hidden window's frame is not recorded either.
    if (!m_frameRestored || !isVisible())
        return;
    QSettings settings;
    settings.setValue(frameKey, saveGeometry());
    settings.setValue(splitterKey, m_splitter->saveState());
}

void AppMainWindow::showNodeState(Ipfs::IPFSState &state)
{
    // The member is typed as a plain QWidget, so the cast is needed to reach the setter. The
    // sidebar is given the address of the caller's object, not a copy.
    if (auto *sidebar = qobject_cast<Views::AppSidebarView *>(m_sidebar))
        sidebar->setIpfsState(&state);
}

void AppMainWindow::updateTitle()
{
    // The desktop shows one title line: the subtitle follows the title.
    QString title = m_store.navigationTitle();
    if (title.isEmpty())
        title = Model::IPFSGateways::editionName();
    const QString subtitle = m_store.navigationSubtitle();
    // Title "Notes" with subtitle "3 drafts" gives "Notes — 3 drafts"; without a subtitle the dash
    // goes too.
    setWindowTitle(subtitle.isEmpty() ? title : title + u" — "_s + subtitle);
    QString heading = u"<b>"_s + title.toHtmlEscaped() + u"</b>"_s;
    // Both values go in through one arg() call, which fills the places in a single pass, so a "%1"
    // inside the subtitle stays as it is.
    if (!subtitle.isEmpty())
        heading += u"&nbsp;&nbsp;<span style=\"color:%1\">%2</span>"_s.arg(
            Views::AppPalette::secondaryText().name(), subtitle.toHtmlEscaped());
    m_heading->setText(heading);
}

void AppMainWindow::showSettings()
{
    // Closing the window deletes it, and the QPointer then turns null by itself; the next call
    // builds a new window with a new API pane. While it is open, the same one is brought to the
    // front.
    if (!m_settings) {
        m_settings = new AppSettingsView(m_location, m_services.makeApiSettingsPane(), this);
        m_settings->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_settings->show();
    m_settings->raise();
    m_settings->activateWindow();
}

QIcon AppMainWindow::appIcon()
{
    const QString name = Store::VorletStore::isTindrelEdition() ? u"net.vorlet.Tindrel"_s : u"net.vorlet.Vorlet"_s;
    // The bundled file, such as :/vorlet/app/net.vorlet.Vorlet.svg, is used only when the theme
    // has no icon of that name.
    return QIcon::fromTheme(name, QIcon(u":/vorlet/app/"_s + name + u".svg"_s));
}

void AppMainWindow::showAbout()
{
    const QString edition = Model::IPFSGateways::editionName();
    const QUrl home = AppCommands::homePage();
    // On the heap, because open() at the end returns at once and the box outlives this call;
    // WA_DeleteOnClose frees it.
    auto *box = new QMessageBox(this);
    box->setObjectName(u"aboutBox"_s);
    box->setWindowTitle(Tr::tr("About %1").arg(edition));
    box->setIconPixmap(appIcon().pixmap(64, 64));
    box->setTextFormat(Qt::RichText);
    box->setText(u"<b>%1</b>"_s.arg(edition));
    box->setInformativeText(Tr::tr("Version %1").arg(VorletUpdater::appVersionString().toHtmlEscaped()) + u"<br><br>"_s
                            + Tr::tr("Write, publish and follow personal websites on IPFS.") + u"<br><br>"_s
                            + u"<a href=\"%1\">%2</a>"_s.arg(home.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                                              home.host().toHtmlEscaped()));
    box->setTextInteractionFlags(Qt::TextBrowserInteraction);
    box->addButton(Tr::tr("OK"), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The link opens through the desktop's opener, as every other link does.
    for (QLabel *label : box->findChildren<QLabel *>()) {
        // QLabel emits linkActivated only while it does not open links itself. The loop has to
        // follow setInformativeText, which creates the label that holds the link.
        label->setOpenExternalLinks(false);
        connect(label, &QLabel::linkActivated, box, [](const QString &link) { Views::DesktopOpener::open(QUrl(link)); });
    }
    box->open();
}

} // namespace Vorlet::App
