/*
 * Runs the template browser's single window: a splitter with sidebar, preview and inspector that
 * share one TemplateBrowserModel, and a toolbar acting on that model. The constructor restores the
 * layout, builds the toolbar and only then connects the signals. Changes flow back from the model
 * and the store as new titles, enabled items or, when the notification about the inspector
 * arrives, a wholly rebuilt toolbar. Moves, resizes and pane changes start a short timer that
 * saves the layout, and closing saves it at once.
 */
#include "tbwindow.h"

#include "templatebrowserinspectorview.h"
#include "tbtoolbar.h"
#include "templatebrowsermodel.h"
#include "templatebrowsersidebar.h"
#include "templatepreviewview.h"

#include <model/notificationcenter.h>
#include <templatestore/templatebrowsernotifications.h>
#include <templatestore/templatestore.h>
#include <render/tr.h>
#include <views/widgets/symbolicons.h>
#include <views/widgets/threepanesplitter.h>
#include <views/widgets/windowframe.h>

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

static constexpr int sidebarMinimumWidth = 200;
static constexpr int contentMinimumWidth = 400;
static constexpr int inspectorMinimumWidth = 200;
static constexpr int windowMinimumHeight = 400;

// The holder of the open browser: set when one is made, cleared when its window closes.
static QPointer<TBWindow> openWindow;

// Makes the window on the first call and brings the same one forward on later calls. It is deleted
// on closing, which empties the QPointer, so the next call builds a new one.
TBWindow *TBWindow::open()
{
    if (!openWindow) {
        openWindow = new TBWindow(TemplateStore::shared());
        openWindow->setAttribute(Qt::WA_DeleteOnClose);
        // Its web pages go before the application and its web profiles do.
        connect(qApp, &QCoreApplication::aboutToQuit, openWindow, &QObject::deleteLater);
    }
    openWindow->show();
    openWindow->raise();
    openWindow->activateWindow();
    return openWindow;
}

// Null while no browser is open; unlike open(), this never makes one.
TBWindow *TBWindow::current()
{
    return openWindow;
}

TBWindow::TBWindow(TemplateStore &store, QWidget *parent)
    : QMainWindow(parent)
    , m_model(new TemplateBrowserModel(store, this))
{
    setObjectName(u"TemplateBrowserWindow"_s);
    setWindowTitle(Tr::tr("Template Browser"));
    // Its three panes are laid out for a desktop window; full screen would only stretch them.
    Views::WindowFrame::keepOutOfFullScreen(this);
    // The panes' minimum widths add up to 200 + 400 + 200 = 800, which is both the least width and
    // the default width handed to restoreLayout.
    const int width = sidebarMinimumWidth + contentMinimumWidth + inspectorMinimumWidth;
    setMinimumSize(width, windowMinimumHeight);
    // Without a primary screen the width simply has no upper limit.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setMaximumWidth(screen->availableGeometry().width());

    m_sidebar = new TemplateBrowserSidebar(*m_model);
    m_preview = new TemplatePreviewView(*m_model);
    m_inspector = new TemplateBrowserInspectorView(*m_model);
    m_splitter = new Views::ThreePaneSplitter(m_sidebar, m_preview, m_inspector, this);
    m_splitter->setObjectName(QString::fromLatin1(TemplateBrowserModel::splitterStateKey));
    setCentralWidget(m_splitter);

    m_splitter->restoreLayout(this, QString::fromLatin1(TemplateBrowserModel::windowFrameKey),
                              QString::fromLatin1(TemplateBrowserModel::splitterStateKey), QSize(width, windowMinimumHeight));
    // Comes after restoreLayout so that the model's state decides whether the inspector shows,
    // whatever the restored layout held.
    m_splitter->setInspectorCollapsed(m_model->inspectorCollapsed());

    // Needs the splitter and the inspector's state, both settled above.
    setupToolbar();
    updateWindowTitles();

    // The layout is written shortly after each change, as the user leaves it, so a quit or a
    // signal that ends the application keeps it too.
    m_saveLayout.setSingleShot(true);
    // Each start() begins the 300 ms anew, so a long drag is written once, after it comes to rest.
    m_saveLayout.setInterval(300);
    connect(&m_saveLayout, &QTimer::timeout, this, &TBWindow::saveLayout);

    connect(m_splitter, &QSplitter::splitterMoved, this, &TBWindow::splitterMoved);
    connect(m_model, &TemplateBrowserModel::titlesChanged, this, &TBWindow::updateWindowTitles);
    // Whether the inspector's separator exists is fixed when a TBToolbar is made, so a change of
    // that state calls for a new toolbar rather than an update.
    connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this,
            [this](const QString &name) {
                if (name == TemplateBrowserNotification::inspectorIsCollapsedStatusChanged)
                    setupToolbar();
            });
    connect(&store, &TemplateStore::selectedTemplateIDChanged, this, &TBWindow::validateToolbar);
    connect(m_model, &TemplateBrowserModel::inspectorCollapsedChanged, this, &TBWindow::validateToolbar);
}

TBWindow::~TBWindow() = default;

QSplitter *TBWindow::splitter() const
{
    return m_splitter;
}

// Finds an action by object name at any depth, as the actions are children of the toolbar; null if
// there is none, such as the editor item when no editor is installed. Names are unique only while
// one toolbar exists, so setupToolbar deletes the old one before it calls validateToolbar.
QAction *TBWindow::toolbarItem(const QString &identifier) const
{
    return findChild<QAction *>(identifier);
}

// Builds a complete toolbar from the model's current state, then swaps it for the old one. It runs
// from the constructor, when there is no old one yet, and again on each notification about the
// inspector.
void TBWindow::setupToolbar()
{
    // The inspector's separator stands on its divider only while the inspector shows.
    auto *toolbar = new TBToolbar(m_splitter, !m_model->inspectorCollapsed(), this);
    // The keyboard's place on the old toolbar is kept on the new one.
    const auto *focused = qobject_cast<QToolButton *>(m_toolbar ? m_toolbar->focusWidget() : nullptr);
    // focusWidget() may name a button that merely had the focus last, so hasFocus() is asked too;
    // otherwise a rebuild could pull the focus away from another pane. The action's name is
    // remembered because the button itself is deleted below.
    const QString focusedItem = focused && focused->hasFocus() && focused->defaultAction()
        ? focused->defaultAction()->objectName()
        : QString();
    // The focus is set one event-loop turn later, when the new toolbar is in the window and shown.
    // With the button as the timer's context, the call is dropped if the button is gone by then.
    const auto place = [toolbar, focusedItem](TBToolbar::Place place, QAction *action, const QString &description) {
        QToolButton *button = toolbar->addItem(place, action, description);
        if (!focusedItem.isEmpty() && action->objectName() == focusedItem)
            QTimer::singleShot(0, button, [button] { button->setFocus(Qt::TabFocusReason); });
    };
    const auto item = [toolbar, &place](TBToolbar::Place at, const QString &identifier, const QString &label,
                                        const QString &toolTip, const QString &symbol, const QString &description) {
        // Owned by the toolbar, so that replacing the toolbar also removes its actions and their
        // connections.
        auto *action = new QAction(Views::SymbolIcons::icon(symbol), label, toolbar);
        action->setObjectName(identifier);
        action->setToolTip(toolTip);
        place(at, action, description);
        return action;
    };

    QAction *sidebar = item(TBToolbar::Place::Sidebar, u"TemplateBrowserToolbarSidebarItem"_s, Tr::tr("Toggle Sidebar"),
                            Tr::tr("Toggle Sidebar"), u"sidebar.left"_s, Tr::tr("Toggle Sidebar"));
    connect(sidebar, &QAction::triggered, this, &TBWindow::toggleSidebar);

    m_previewGroup = new QActionGroup(toolbar);
    m_previewGroup->setObjectName(u"TemplateBrowserToolbarPreviewItemGroup"_s);
    // Checking one segment unchecks the other.
    m_previewGroup->setExclusive(true);
    const QStringList segments{Tr::tr("Blog"), Tr::tr("Index")};
    const QStringList symbols{u"doc.richtext"_s, u"list.bullet.rectangle"_s};
    for (int index = 0; index < 2; ++index) {
        QAction *segment = new QAction(Views::SymbolIcons::icon(symbols.at(index)), segments.at(index), toolbar);
        segment->setObjectName(u"TemplateBrowserToolbarPreviewItem%1"_s.arg(index));
        segment->setToolTip(Tr::tr("Toggle Preview Mode"));
        segment->setCheckable(true);
        // The index ties a segment to the model's preview mode: 0 is "Blog", 1 is "Index".
        // setChecked does not emit triggered, so building the toolbar does not write to the model.
        segment->setChecked(m_model->previewIndex() == index);
        m_previewGroup->addAction(segment);
        connect(segment, &QAction::triggered, this, [this, index] { m_model->setPreviewIndex(index); });
        place(TBToolbar::Place::Centred, segment, segments.at(index));
    }
    toolbar->setCentredGroup(u"TemplateBrowserToolbarPreviewItemGroup"_s, Tr::tr("Preview Mode"),
                             Tr::tr("Toggle Preview Mode"));

    // Asked at each rebuild, so an editor installed meanwhile appears with the next toolbar.
    if (m_model->isInstalled(TemplateBrowserModel::Tool::Editor)) {
        QAction *editor = item(TBToolbar::Place::Content, u"TemplateBrowserToolbarVSCodeItem"_s,
                               Tr::tr("Edit Template in VSCode"), Tr::tr("Edit Template in VSCode"),
                               u"chevron.left.forwardslash.chevron.right"_s, Tr::tr("Open in VSCode"));
        connect(editor, &QAction::triggered, m_model, &TemplateBrowserModel::openSelectedInEditor);
    }
    QAction *reveal = item(TBToolbar::Place::Content, u"TemplateBrowserToolbarRevealItem"_s, Tr::tr("Show in Folder"),
                           Tr::tr("Show in Folder"), u"folder"_s, Tr::tr("Show in Folder"));
    connect(reveal, &QAction::triggered, m_model, &TemplateBrowserModel::revealSelected);
    QAction *reload = item(TBToolbar::Place::Content, u"TemplateBrowserToolbarReloadItem"_s, Tr::tr("Refresh"),
                           Tr::tr("Refresh Template"), u"arrow.clockwise"_s, Tr::tr("Refresh Template"));
    connect(reload, &QAction::triggered, m_model, &TemplateBrowserModel::refreshPreview);
    QAction *inspector = item(TBToolbar::Place::Inspector, u"PublishedFoldersDashboardToolbarInspectorItem"_s,
                              Tr::tr("Toggle Inspector View"), Tr::tr("Toggle Inspector View"), u"sidebar.right"_s,
                              Tr::tr("Toggle Inspector View"));
    connect(inspector, &QAction::triggered, this, &TBWindow::toggleInspector);

    // The new toolbar takes the old one's place whole.
    if (m_toolbar) {
        removeToolBar(m_toolbar);
        delete m_toolbar;
    }
    m_toolbar = toolbar;
    addToolBar(Qt::TopToolBarArea, toolbar);
    setUnifiedTitleAndToolBarOnMac(true);
    // A new toolbar starts without a heading, and titlesChanged may not come again soon, so the
    // present titles are set here.
    toolbar->setHeading(m_model->title(), m_model->subtitle());
    toolbar->show();
    // New actions start enabled; this disables those that need a template when none is selected.
    validateToolbar();
}

void TBWindow::validateToolbar()
{
    // Only the items that act on the selected template depend on it; the sidebar, preview and
    // inspector items stay usable without one.
    const bool selected = m_model->hasSelectedId();
    for (const QString &identifier : {u"TemplateBrowserToolbarReloadItem"_s, u"TemplateBrowserToolbarRevealItem"_s,
                                      u"TemplateBrowserToolbarVSCodeItem"_s}) {
        if (QAction *action = toolbarItem(identifier))
            action->setEnabled(selected);
    }
}

void TBWindow::updateWindowTitles()
{
    // Title bars here have no subtitle line: it follows the title there, and the toolbar's
    // heading shows both.
    const QString subtitle = m_model->subtitle();
    setWindowTitle(subtitle.isEmpty() ? m_model->title() : m_model->title() + u" \u2014 "_s + subtitle);
    if (m_toolbar)
        m_toolbar->setHeading(m_model->title(), subtitle);
}

void TBWindow::toggleSidebar()
{
    // Unlike the inspector's state, the sidebar's is not passed to the model.
    m_splitter->toggleSidebar(true);
    m_saveLayout.start();
}

void TBWindow::toggleInspector()
{
    // The target state is worked out once, before the splitter changes, so that the splitter and
    // the model are given the same value.
    const bool collapse = !m_splitter->isInspectorCollapsed();
    m_splitter->setInspectorCollapsed(collapse, true);
    m_model->setInspectorCollapsed(collapse);
    m_saveLayout.start();
}

// A pane dragged shut counts as collapsed, as the toolbar item would make it.
void TBWindow::splitterMoved()
{
    // Called for each step of a drag; restarting the timer keeps that from writing the layout each
    // time.
    m_model->setInspectorCollapsed(m_splitter->isInspectorCollapsed());
    m_saveLayout.start();
}

void TBWindow::saveLayout()
{
    // closeEvent calls this directly, so a save still pending is cancelled rather than done twice.
    m_saveLayout.stop();
    // A window never shown has no frame of its own to keep.
    if (!m_shown)
        return;
    // The panes are kept where a slide takes them, not on its way.
    if (m_splitter->isSliding()) {
        // Tries again 300 ms later, as often as it takes for the slide to end.
        m_saveLayout.start();
        return;
    }
    m_splitter->saveLayout(this, QString::fromLatin1(TemplateBrowserModel::windowFrameKey),
                           QString::fromLatin1(TemplateBrowserModel::splitterStateKey));
}

void TBWindow::closeEvent(QCloseEvent *event)
{
    // The slide has to end first: saveLayout would otherwise only restart the timer, and the
    // window is deleted on closing before that fires.
    m_splitter->finishSlide();
    saveLayout();
    QMainWindow::closeEvent(event);
}

void TBWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // From here on moves and resizes count as layout changes; those before the first showing do
    // not start the timer, and saveLayout writes nothing until then.
    m_shown = true;
}

void TBWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    if (m_shown)
        m_saveLayout.start();
}

void TBWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (m_shown)
        m_saveLayout.start();
}

} // namespace Vorlet::Render
