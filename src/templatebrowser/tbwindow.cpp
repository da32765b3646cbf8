#include "tbwindow.h"

#include "templatebrowserinspectorview.h"
#include "templatebrowsermodel.h"
#include "templatebrowsersidebar.h"
#include "templatepreviewview.h"

#include <render/templatestore/templatestore.h>
#include <render/tr.h>
#include <views/symbolicons.h>
#include <views/threepanesplitter.h>

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QToolBar>

namespace Vorlet::Render {

using namespace Qt::StringLiterals;

static constexpr int sidebarMinimumWidth = 200;
static constexpr int contentMinimumWidth = 400;
static constexpr int inspectorMinimumWidth = 200;
static constexpr int windowMinimumHeight = 400;

// The holder of the open browser: set when one is made, cleared when its window closes.
static QPointer<TBWindow> openWindow;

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
    const int width = sidebarMinimumWidth + contentMinimumWidth + inspectorMinimumWidth;
    setMinimumSize(width, windowMinimumHeight);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        setMaximumWidth(screen->availableGeometry().width());

    m_sidebar = new TemplateBrowserSidebar(*m_model);
    m_preview = new TemplatePreviewView(*m_model);
    m_inspector = new TemplateBrowserInspectorView(*m_model);
    m_splitter = new Views::ThreePaneSplitter(m_sidebar, m_preview, m_inspector, this);
    m_splitter->setObjectName(QString::fromLatin1(TemplateBrowserModel::splitterStateKey));
    setCentralWidget(m_splitter);

    setupToolbar();
    updateWindowTitles();

    m_splitter->restoreLayout(this, QString::fromLatin1(TemplateBrowserModel::windowFrameKey),
                              QString::fromLatin1(TemplateBrowserModel::splitterStateKey), QSize(width, windowMinimumHeight));
    m_splitter->setInspectorCollapsed(m_model->inspectorCollapsed());

    connect(m_splitter, &QSplitter::splitterMoved, this, &TBWindow::splitterMoved);
    connect(m_model, &TemplateBrowserModel::titlesChanged, this, &TBWindow::updateWindowTitles);
    connect(&store, &TemplateStore::selectedTemplateIDChanged, this, &TBWindow::validateToolbar);
    connect(m_model, &TemplateBrowserModel::inspectorCollapsedChanged, this, &TBWindow::validateToolbar);
}

TBWindow::~TBWindow() = default;

QSplitter *TBWindow::splitter() const
{
    return m_splitter;
}

QAction *TBWindow::toolbarItem(const QString &identifier) const
{
    return findChild<QAction *>(identifier);
}

void TBWindow::setupToolbar()
{
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(u"TemplateBrowserWindowToolbar"_s);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    toolbar->setIconSize(QSize(18, 18));
    const auto item = [this](const QString &identifier, const QString &label, const QString &toolTip,
                             const QString &symbol) {
        auto *action = new QAction(Views::SymbolIcons::icon(symbol), label, this);
        action->setObjectName(identifier);
        action->setToolTip(toolTip);
        return action;
    };

    QAction *sidebar = item(u"TemplateBrowserToolbarSidebarItem"_s, Tr::tr("Toggle Sidebar"), Tr::tr("Toggle Sidebar"),
                            u"sidebar.left"_s);
    connect(sidebar, &QAction::triggered, this, &TBWindow::toggleSidebar);
    toolbar->addAction(sidebar);
    toolbar->addWidget(Views::flexibleSpace(toolbar));

    m_previewGroup = new QActionGroup(this);
    m_previewGroup->setObjectName(u"TemplateBrowserToolbarPreviewItemGroup"_s);
    m_previewGroup->setExclusive(true);
    const QStringList segments{Tr::tr("Blog"), Tr::tr("Index")};
    const QStringList symbols{u"doc.richtext"_s, u"list.bullet.rectangle"_s};
    for (int index = 0; index < 2; ++index) {
        QAction *segment = item(u"TemplateBrowserToolbarPreviewItem%1"_s.arg(index), segments.at(index),
                                Tr::tr("Toggle Preview Mode"), symbols.at(index));
        segment->setCheckable(true);
        segment->setChecked(m_model->previewIndex() == index);
        m_previewGroup->addAction(segment);
        connect(segment, &QAction::triggered, this, [this, index] { m_model->setPreviewIndex(index); });
        toolbar->addAction(segment);
    }
    toolbar->addWidget(Views::flexibleSpace(toolbar));

    if (m_model->isInstalled(TemplateBrowserModel::Tool::Editor)) {
        QAction *editor = item(u"TemplateBrowserToolbarVSCodeItem"_s, Tr::tr("Edit Template in VSCode"),
                               Tr::tr("Edit Template in VSCode"), u"chevron.left.forwardslash.chevron.right"_s);
        connect(editor, &QAction::triggered, m_model, &TemplateBrowserModel::openSelectedInEditor);
        toolbar->addAction(editor);
    }
    QAction *reveal = item(u"TemplateBrowserToolbarRevealItem"_s, Tr::tr("Show in Folder"), Tr::tr("Show in Folder"),
                           u"folder"_s);
    connect(reveal, &QAction::triggered, m_model, &TemplateBrowserModel::revealSelected);
    toolbar->addAction(reveal);
    QAction *reload = item(u"TemplateBrowserToolbarReloadItem"_s, Tr::tr("Refresh"), Tr::tr("Refresh Template"),
                           u"arrow.clockwise"_s);
    connect(reload, &QAction::triggered, m_model, &TemplateBrowserModel::refreshPreview);
    toolbar->addAction(reload);
    toolbar->addSeparator();
    QAction *inspector = item(u"PublishedFoldersDashboardToolbarInspectorItem"_s, Tr::tr("Toggle Inspector View"),
                              Tr::tr("Toggle Inspector View"), u"sidebar.right"_s);
    connect(inspector, &QAction::triggered, this, &TBWindow::toggleInspector);
    toolbar->addAction(inspector);
    addToolBar(Qt::TopToolBarArea, toolbar);
    setUnifiedTitleAndToolBarOnMac(true);
    validateToolbar();
}

void TBWindow::validateToolbar()
{
    const bool selected = m_model->hasSelectedId();
    for (const QString &identifier : {u"TemplateBrowserToolbarReloadItem"_s, u"TemplateBrowserToolbarRevealItem"_s,
                                      u"TemplateBrowserToolbarVSCodeItem"_s}) {
        if (QAction *action = toolbarItem(identifier))
            action->setEnabled(selected);
    }
}

void TBWindow::updateWindowTitles()
{
    // Title bars here have no subtitle line: it follows the title.
    const QString subtitle = m_model->subtitle();
    setWindowTitle(subtitle.isEmpty() ? m_model->title() : m_model->title() + u" \u2014 "_s + subtitle);
}

void TBWindow::toggleSidebar()
{
    m_splitter->toggleSidebar();
}

void TBWindow::toggleInspector()
{
    const bool collapse = !m_splitter->isInspectorCollapsed();
    m_splitter->setInspectorCollapsed(collapse);
    m_model->setInspectorCollapsed(collapse);
}

// A pane dragged shut counts as collapsed, as the toolbar item would make it.
void TBWindow::splitterMoved()
{
    m_model->setInspectorCollapsed(m_splitter->isInspectorCollapsed());
}

void TBWindow::closeEvent(QCloseEvent *event)
{
    m_splitter->saveLayout(this, QString::fromLatin1(TemplateBrowserModel::windowFrameKey),
                           QString::fromLatin1(TemplateBrowserModel::splitterStateKey));
    QMainWindow::closeEvent(event);
}

} // namespace Vorlet::Render
