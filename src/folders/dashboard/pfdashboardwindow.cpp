/*
 * Builds the dashboard window from a sidebar, a preview and an inspector in one splitter, all
 * working on the same store, which the window holds by reference and so must not outlive. Toolbar
 * actions are made once as children of the window and found again by object name; the bar itself
 * is replaced whenever a notification asks for it, while store signals only update enabled states
 * and menu contents. Construction has a fixed order: panes, splitter, actions, restored layout,
 * then the toolbar, since each step reads what the one before made. Titles and inspector changes
 * come back through the notification center.
 */
#include "pfdashboardwindow.h"

#include "pfdashboardinspectorview.h"
#include "pfdashboardsidebarview.h"
#include "pfdashboardtoolbar.h"
#include "pfdashboardview.h"

#include <folders/dashboardnotifications.h>
#include <folders/tr.h>
#include <folders/vorletpublishedservicestore.h>
#include <model/notificationcenter.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/symbolicons.h>
#include <views/widgets/threepanesplitter.h>
#include <views/widgets/warningalert.h>
#include <views/widgets/windowframe.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;
namespace Notification = DashboardNotification;

// The three widths add up to the window's minimum: 200 + 400 + 200 = 800 pixels, by 400 high.
static constexpr int sidebarMinimumWidth = 200;
static constexpr int contentMinimumWidth = 400;
static constexpr int inspectorMinimumWidth = 200;
static constexpr int windowMinimumHeight = 400;

// Does not own the window; it turns null when the window is destroyed, so the next open() makes a
// new one instead of using a dangling pointer.
static QPointer<PFDashboardWindow> openWindow;

PFDashboardWindow *PFDashboardWindow::open()
{
    if (!openWindow) {
        openWindow = new PFDashboardWindow(VorletPublishedServiceStore::shared());
        // Its web pages go before the application and its web profiles do.
        connect(qApp, &QCoreApplication::aboutToQuit, openWindow, &QObject::deleteLater);
    }
    openWindow->show();
    openWindow->raise();
    openWindow->activateWindow();
    return openWindow;
}

void PFDashboardWindow::installDesktopHooks(VorletPublishedServiceStore &store)
{
    // Overwrites whatever these hooks held, so the constructor calls this only when no alert hook
    // is set. The lambdas capture nothing and look up the active window at each call, so they keep
    // working after any dashboard window is gone.
    VorletPublishedServiceStore::Hooks &hooks = store.hooks();
    hooks.alert = [](const QString &title, const QString &text) {
        QMessageBox box(QMessageBox::Warning, Views::alertWindowTitle(), title, QMessageBox::Ok,
                        QApplication::activeWindow());
        box.setInformativeText(text);
        box.exec();
    };
    hooks.offer = [](const QString &title, const QString &text, const QString &action) {
        QMessageBox box(QMessageBox::Information, Views::alertWindowTitle(), title, QMessageBox::Cancel,
                        QApplication::activeWindow());
        box.setInformativeText(text);
        // The box owns this button. The comparison below stays valid because the box is still
        // alive, and Cancel or closing the dialog gives false.
        QPushButton *chosen = box.addButton(action, QMessageBox::AcceptRole);
        box.setDefaultButton(chosen);
        box.exec();
        return box.clickedButton() == chosen;
    };
    hooks.chooseFolder = [](const QString &message) {
        QFileDialog dialog(QApplication::activeWindow(), message);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, Tr::tr("Choose"));
        // An empty string means no folder was chosen; value(0) also gives one, rather than
        // failing, if the accepted dialog lists no selection.
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    hooks.openUrl = [](const QUrl &url) { Views::DesktopOpener::open(url); };
}

PFDashboardWindow::PFDashboardWindow(VorletPublishedServiceStore &store, QWidget *parent)
    : QMainWindow(parent)
    , m_store(store)
{
    setObjectName(u"PublishedFoldersDashboardWindow"_s);
    setAttribute(Qt::WA_DeleteOnClose, false); // kept for later openings
    // Whoever made this window, the store's dialogs have windows now, and a folder added shows here.
    if (!store.hooks().alert)
        installDesktopHooks(store);
    // A hook that is already there is kept. The captured QPointer matters because the store can
    // outlive this window: once the window is destroyed, the call returns without touching it.
    if (!store.hooks().showDashboard) {
        store.hooks().showDashboard = [window = QPointer<PFDashboardWindow>(this)] {
            if (!window)
                return;
            window->show();
            window->raise();
            window->activateWindow();
        };
    }
    m_title = Tr::tr("Published Folders Dashboard");
    setWindowTitle(m_title);
    // Its three panes are laid out for a desktop window; full screen would only stretch them.
    Views::WindowFrame::keepOutOfFullScreen(this);
    const int width = sidebarMinimumWidth + contentMinimumWidth + inspectorMinimumWidth;
    setMinimumSize(width, windowMinimumHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setMaximumWidth(screen->availableGeometry().width());

    m_sidebar = new PFDashboardSidebarView(store);
    m_preview = new PFDashboardView(store);
    m_inspector = new PFDashboardInspectorView(store);
    connect(m_sidebar, &PFDashboardSidebarView::presenceChanged, this, [this, &store] {
        m_preview->showFolderState();
        store.updateWindowTitles();
    });
    m_splitter = new Views::ThreePaneSplitter(m_sidebar, m_preview, m_inspector, this);
    m_splitter->setObjectName(QString::fromLatin1(splitterStateKey));
    setCentralWidget(m_splitter);
    // Has to come before setupToolbar(), which looks the actions up by name, and before
    // refreshToolbar(), which uses what it finds without a null check.
    makeToolbarItems();

    m_splitter->restoreLayout(this, QString::fromLatin1(windowFrameKey), QString::fromLatin1(splitterStateKey),
                              QSize(width, windowMinimumHeight));
    // The inspector's state has its own setting, applied after the layout so that it has the last
    // word. With nothing stored the inspector starts open.
    m_splitter->setInspectorCollapsed(QSettings().value(QString::fromLatin1(inspectorCollapsedKey), false).toBool());
    // Read back from the splitter, not from the setting, so that inspectorMaybeToggled() later
    // compares against what is really on screen.
    m_inspectorCollapsed = m_splitter->isInspectorCollapsed();
    setupToolbar();
    // A drag of the divider that closes or opens the inspector counts as much as the toggle.
    connect(m_splitter, &QSplitter::splitterMoved, this, &PFDashboardWindow::inspectorMaybeToggled);

    connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this, &PFDashboardWindow::notified);
    // These three only refresh the existing bar: the selection, its history and the folder list
    // change button states and menus, not which buttons there are.
    connect(&store, &VorletPublishedServiceStore::browsingStateChanged, this, &PFDashboardWindow::refreshToolbar);
    connect(&store, &VorletPublishedServiceStore::selectedFolderIDChanged, this, &PFDashboardWindow::refreshToolbar);
    connect(&store, &VorletPublishedServiceStore::publishedFoldersChanged, this, &PFDashboardWindow::refreshToolbar);
    // Asked for last, with notified() already connected, so that a title notification posted in
    // response reaches this window.
    store.updateWindowTitles();
}

PFDashboardWindow::~PFDashboardWindow() = default;

QSplitter *PFDashboardWindow::splitter() const
{
    // Defined here because the header only forward-declares ThreePaneSplitter, and the conversion
    // to QSplitter needs the full class.
    return m_splitter;
}

PFDashboardToolbar *PFDashboardWindow::toolbar() const
{
    return m_toolbar;
}

QAction *PFDashboardWindow::toolbarItem(const QString &identifier) const
{
    // Searches the window's children by object name and gives null for an unknown identifier, so
    // the names used in setupToolbar() and refreshToolbar() must match those set in
    // makeToolbarItems().
    return findChild<QAction *>(identifier);
}

// The toolbar's items, made once; every toolbar shows these same actions.
void PFDashboardWindow::makeToolbarItems()
{
    // With a post name the action just posts that notification when triggered; without one the
    // caller connects it or gives it a menu. The name is captured by value, as the parameter is
    // gone by the time of the click.
    const auto item = [this](const QString &identifier, const QString &label, const QString &symbol,
                             const QString &post = {}) {
        auto *action = new QAction(Views::SymbolIcons::icon(symbol), label, this);
        action->setObjectName(identifier);
        action->setToolTip(label);
        if (!post.isEmpty())
            connect(action, &QAction::triggered, this, [post] { Model::NotificationCenter::instance().post(post); });
        return action;
    };
    connect(item(u"PublishedFoldersDashboardToolbarSidebarItem"_s, Tr::tr("Toggle Sidebar"), u"sidebar.left"_s),
            &QAction::triggered, this, &PFDashboardWindow::toggleSidebar);
    QAction *add = item(u"PublishedFoldersDashboardToolbarAddItem"_s, Tr::tr("Add Folder"), u"plus"_s);
    connect(add, &QAction::triggered, &m_store, &VorletPublishedServiceStore::addFolder);
    item(u"PublishedFoldersDashboardToolbarBackwardItem"_s, Tr::tr("Backward"), u"chevron.backward"_s,
         Notification::webViewGoBackward);
    item(u"PublishedFoldersDashboardToolbarForwardItem"_s, Tr::tr("Forward"), u"chevron.forward"_s,
         Notification::webViewGoForward);
    item(u"PublishedFoldersDashboardToolbarHomeItem"_s, Tr::tr("Home"), u"house"_s, Notification::webViewGoHome);
    // Allowed but not among the default items: kept out of the bar, still handled.
    auto *reload = new QAction(Tr::tr("Reload"), this);
    reload->setObjectName(u"PublishedFoldersDashboardToolbarReloadItem"_s);
    connect(reload, &QAction::triggered, this,
            [] { Model::NotificationCenter::instance().post(Notification::reloadWebView); });
    QAction *share = item(u"PublishedFoldersDashboardToolbarShareItem"_s, Tr::tr("Share"), u"square.and.arrow.up"_s);
    // Both menus stay empty here and keep their identity for the window's lifetime;
    // refreshToolbar() empties and refills them, so the actions never need a new menu.
    m_share = new QMenu(this);
    share->setMenu(m_share);
    QAction *more = item(u"PublishedFoldersDashboardToolbarActionItem"_s, Tr::tr("More Actions"), u"ellipsis.circle"_s);
    more->setToolTip(Tr::tr("Displays available actions"));
    m_moreActions = new QMenu(this);
    more->setMenu(m_moreActions);
    connect(item(u"PublishedFoldersDashboardToolbarInspectorItem"_s, Tr::tr("Toggle Inspector View"), u"sidebar.right"_s),
            &QAction::triggered, this, &PFDashboardWindow::toggleInspector);
}

// A new toolbar in the old one's place; its inspector separator only while the inspector shows.
void PFDashboardWindow::setupToolbar()
{
    using Place = PFDashboardToolbar::Place;
    auto *toolbar = new PFDashboardToolbar(m_splitter, !m_splitter->isInspectorCollapsed(), this);
    // Order counts within a place: items are added from top to bottom, so Backward goes in before
    // Forward.
    const std::pair<Place, const char *> items[] = {
        {Place::SidebarStart, "PublishedFoldersDashboardToolbarSidebarItem"},
        {Place::SidebarEnd, "PublishedFoldersDashboardToolbarAddItem"},
        {Place::ContentStart, "PublishedFoldersDashboardToolbarBackwardItem"},
        {Place::ContentStart, "PublishedFoldersDashboardToolbarForwardItem"},
        {Place::ContentEnd, "PublishedFoldersDashboardToolbarHomeItem"},
        {Place::ContentEnd, "PublishedFoldersDashboardToolbarShareItem"},
        {Place::ContentEnd, "PublishedFoldersDashboardToolbarActionItem"},
        {Place::Inspector, "PublishedFoldersDashboardToolbarInspectorItem"},
    };
    // The keyboard's place on the old toolbar is kept on the new one.
    const auto *focused = qobject_cast<QToolButton *>(m_toolbar ? m_toolbar->focusWidget() : nullptr);
    // focusWidget() can name a child that had the focus earlier, so hasFocus() is checked too;
    // otherwise a rebuild could pull the keyboard away from another pane. The action is
    // remembered, not the button, because the buttons are new on each bar and the actions are not.
    QAction *focusedAction = focused && focused->hasFocus() ? focused->defaultAction() : nullptr;
    for (const auto &[place, identifier] : items) {
        QAction *action = toolbarItem(QString::fromLatin1(identifier));
        QToolButton *button = toolbar->addItem(place, action);
        // Focus waits for the next event loop pass, when the new bar has been added and shown
        // below. The button as context drops the call if it is deleted first.
        if (action == focusedAction)
            QTimer::singleShot(0, button, [button] { button->setFocus(Qt::TabFocusReason); });
    }
    if (m_toolbar) {
        // Not deleted at once: the rebuild may come from a click on one of its own buttons.
        removeToolBar(m_toolbar);
        m_toolbar->hide();
        m_toolbar->deleteLater();
    }
    m_toolbar = toolbar;
    addToolBar(Qt::TopToolBarArea, toolbar);
    toolbar->show();
    // Also gives the menus their first contents when called from the constructor.
    refreshToolbar();
}

void PFDashboardWindow::refreshToolbar()
{
    toolbarItem(u"PublishedFoldersDashboardToolbarBackwardItem"_s)->setEnabled(m_store.selectedFolderCanGoBackward());
    toolbarItem(u"PublishedFoldersDashboardToolbarForwardItem"_s)->setEnabled(m_store.selectedFolderCanGoForward());

    const std::optional<VorletPublishedFolder> folder = m_store.selectedFolder();
    // Clearing deletes the old entries together with their connections, so no entry for an earlier
    // selection remains.
    m_share->clear();
    m_moreActions->clear();
    toolbarItem(u"PublishedFoldersDashboardToolbarActionItem"_s)->setEnabled(folder.has_value());
    // Sharing depends on this address, the other menu only on a selection: a folder without a
    // public address has More Actions enabled and Share disabled.
    const std::optional<QUrl> publicUrl = folder ? m_store.publicGatewayURL(*folder) : std::nullopt;
    toolbarItem(u"PublishedFoldersDashboardToolbarShareItem"_s)->setEnabled(publicUrl.has_value());
    if (publicUrl) {
        connect(m_share->addAction(Tr::tr("Copy Link")), &QAction::triggered, this,
                [url = *publicUrl] { QApplication::clipboard()->setText(url.toString()); });
        connect(m_share->addAction(Tr::tr("Open in Browser")), &QAction::triggered, this,
                [url = *publicUrl] { Views::DesktopOpener::open(url); });
    }
    if (!folder)
        return;
    // The entries below capture copies, so each acts on the folder it was made for even if the
    // selection moves on before the click.
    const VorletPublishedFolder selected = *folder;
    // A published folder with both addresses gets six entries and two separators; an unpublished
    // one gets Show in Folder, Publish Folder, a separator and Remove Folder.
    if (selected.isPublished()) {
        if (publicUrl)
            connect(m_moreActions->addAction(Tr::tr("Open in Public Gateway")), &QAction::triggered, this,
                    [url = *publicUrl] { Views::DesktopOpener::open(url); });
        if (const std::optional<QUrl> local = m_store.localGatewayURL(selected))
            connect(m_moreActions->addAction(Tr::tr("Open in Local Gateway")), &QAction::triggered, this,
                    [url = *local] { Views::DesktopOpener::open(url); });
    }
    connect(m_moreActions->addAction(Tr::tr("Show in Folder")), &QAction::triggered, this,
            [this, selected] { m_store.revealFolder(selected); });
    connect(m_moreActions->addAction(Tr::tr("Publish Folder")), &QAction::triggered, this,
            [this, selected] { publishSelected(selected); });
    m_moreActions->addSeparator();
    if (selected.isPublished()) {
        connect(m_moreActions->addAction(Tr::tr("Backup Folder Key")), &QAction::triggered, this,
                [this, selected] { QCoro::connect(m_store.exportFolderKey(selected), this, [] {}); });
        m_moreActions->addSeparator();
    }
    connect(m_moreActions->addAction(Tr::tr("Remove Folder")), &QAction::triggered, this,
            [this, selected] { m_sidebar->removeFolder(selected); });
}

void PFDashboardWindow::publishSelected(const VorletPublishedFolder &folder)
{
    // Checked at the click, not when the menu is filled, because publishing may have begun in
    // between. Without an alert hook the request is dropped silently.
    if (m_store.isPublishing(folder.id)) {
        if (m_store.hooks().alert)
            m_store.hooks().alert(Tr::tr("Failed to Publish Folder"),
                                  Tr::tr("Folder is in publishing progress, please try again later."));
        return;
    }
    QCoro::connect(m_store.publishFolder(folder), this, [] {});
}

void PFDashboardWindow::notified(const QString &name, const QVariant &object)
{
    // The refreshToolbar notification leads to a full rebuild in setupToolbar(), not to the
    // lighter method of the same name. Other names are ignored, and the object is used only for
    // titles.
    if (name == Notification::updateWindowTitles)
        applyWindowTitles(object);
    else if (name == Notification::refreshToolbar || name == Notification::inspectorIsCollapsedStatusChanged)
        setupToolbar();
}

void PFDashboardWindow::applyWindowTitles(const QVariant &object)
{
    if (object.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap titles = object.toMap();
    // A missing or empty title keeps the last one, whereas a missing subtitle clears the old. With
    // only the subtitle "Photos" sent at first, the window reads "Published Folders Dashboard —
    // Photos".
    if (const QString title = titles.value(u"title"_s).toString(); !title.isEmpty())
        m_title = title;
    m_subtitle = titles.value(u"subtitle"_s).toString();
    // Title bars here have no subtitle line: it follows the title.
    setWindowTitle(m_subtitle.isEmpty() ? m_title : m_title + u" \u2014 "_s + m_subtitle);
}

void PFDashboardWindow::toggleSidebar()
{
    m_splitter->toggleSidebar();
}

void PFDashboardWindow::toggleInspector()
{
    m_splitter->setInspectorCollapsed(!m_splitter->isInspectorCollapsed(), true);
    // Called directly because a change made in code need not emit splitterMoved. If it does, the
    // second call finds the state unchanged and returns.
    inspectorMaybeToggled();
}

void PFDashboardWindow::inspectorMaybeToggled()
{
    const bool collapsed = m_splitter->isInspectorCollapsed();
    // A drag reports many moves; only one that really closes or opens the inspector gets past
    // this.
    if (collapsed == m_inspectorCollapsed)
        return;
    m_inspectorCollapsed = collapsed;
    QSettings().setValue(QString::fromLatin1(inspectorCollapsedKey), collapsed);
    // The toolbar follows once the pane has settled: sooner after closing than after opening.
    QTimer::singleShot(collapsed ? inspectorCollapsedDelayMs : inspectorExpandedDelayMs, this, [] {
        // notified() answers this by rebuilding the bar from the splitter's state at that moment,
        // so quick toggles end up right: opened at 0 ms and closed at 20 ms, the posts come at 70
        // and 150 ms, and both find the inspector closed.
        Model::NotificationCenter::instance().post(Notification::inspectorIsCollapsedStatusChanged);
    });
}

void PFDashboardWindow::closeEvent(QCloseEvent *event)
{
    // Uses the same two keys the constructor restores from. The inspector's collapsed flag is not
    // written here, as inspectorMaybeToggled() stores it at each change.
    m_splitter->saveLayout(this, QString::fromLatin1(windowFrameKey), QString::fromLatin1(splitterStateKey));
    QMainWindow::closeEvent(event);
}

} // namespace Vorlet::Folders
