/*
 * Shows the model's rows in a table and turns toolbar clicks into the model's tasks. Showing the
 * window starts a reload; the model's signals then swap the table for a waiting label, refill it
 * and enable or disable the actions. The user's selection goes to the model as a row id, and
 * m_filling blocks that path while the code fills the table itself. The toolbar methods are
 * coroutines that wait for the model and then emit a closing signal, unless the window has been
 * deleted meanwhile.
 */
#include "vorletkeymanagerwindow.h"

#include "tr.h"
#include "vorletkeymanagerviewmodel.h"

#include <model/ipfsgateway.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/desktopopener.h>
#include <views/widgets/openpanel.h>
#include <views/widgets/symbolicons.h>
#include <views/widgets/windowframe.h>

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolBar>

using namespace Qt::StringLiterals;

namespace Vorlet::Tools {

// Holds plain, untranslated text. The label and the tool tip are only marked for the translation
// tools and get translated when the toolbar is built; the identifier becomes the action's object
// name.
struct ToolbarItem
{
    const char *identifier;
    const char *label;
    const char *toolTip;
    const char *symbol;
};

// The toolbar shows the actions in this order. The identifiers are spelled out again where the
// actions are connected and validated, so a change here must be made there too.
static const ToolbarItem toolbarItems[] = {
    {"VorletKeyManagerToolbarSyncItem", QT_TRANSLATE_NOOP("Vorlet::Tools", "Sync"),
     QT_TRANSLATE_NOOP("Vorlet::Tools", "Sync with Keychain"), "key.icloud"},
    {"VorletKeyManagerToolbarImportItem", QT_TRANSLATE_NOOP("Vorlet::Tools", "Import"),
     QT_TRANSLATE_NOOP("Vorlet::Tools", "Import %1 Key"), "arrow.down.doc"},
    {"VorletKeyManagerToolbarExportItem", QT_TRANSLATE_NOOP("Vorlet::Tools", "Export"),
     QT_TRANSLATE_NOOP("Vorlet::Tools", "Export %1 Key"), "arrow.up.doc"},
    {"VorletKeyManagerToolbarReloadItem", QT_TRANSLATE_NOOP("Vorlet::Tools", "Reload"),
     QT_TRANSLATE_NOOP("Vorlet::Tools", "Reload %1 Keys"), "arrow.clockwise"},
};

// A text with the running edition's name in it ("Import %1 Key").
static QString named(const char *text)
{
    const QString translated = Tr::tr(text);
    // QString::arg warns when a text has no place marker, and labels such as "Sync" have none. The
    // test looks at the translation, since that is the text being filled.
    return translated.contains(u"%1"_s) ? translated.arg(Model::IPFSGateways::editionName()) : translated;
}

VorletKeyManagerWindow::VorletKeyManagerWindow(VorletKeyManagerViewModel &model, QWidget *parent)
    : QMainWindow(parent, Qt::Window)
    , m_model(model)
{
    setObjectName(QString::fromLatin1(frameName));
    setWindowTitle(Tr::tr("Key Manager"));
    setMinimumSize(480, 320);
    Views::WindowFrame::keepOutOfFullScreen(this);

    m_stack = new QStackedWidget(this);
    m_reloading = new QLabel(Tr::tr("Reloading..."), m_stack);
    m_reloading->setAlignment(Qt::AlignCenter);
    QPalette secondary = m_reloading->palette();
    secondary.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    m_reloading->setPalette(secondary);
    m_table = new QTableWidget(0, 5, m_stack);
    m_table->setHorizontalHeaderLabels({Model::IPFSGateways::editionName(), Tr::tr("Key Name"), Tr::tr("Key ID"),
                                        Tr::tr("Keystore Status"), Tr::tr("Keychain Status")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    m_table->setTextElideMode(Qt::ElideMiddle);
    // Names and statuses as wide as they need; the two long identifiers share the rest,
    // shortened in the middle.
    QHeaderView *header = m_table->horizontalHeader();
    for (int column : {0, 3, 4})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Stretch);
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_stack->addWidget(m_reloading);
    m_stack->addWidget(m_table);
    setCentralWidget(m_stack);
    // Must come before the connections and the first reloadTable, because validateToolbar looks
    // the actions up and uses them directly.
    setupToolbar();

    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        // While reloadTable runs, selection changes come from the code; passing them on would
        // overwrite the model's selection with a half-filled table's.
        if (m_filling)
            return;
        const QList<QTableWidgetItem *> selected = m_table->selectedItems();
        const int row = selected.isEmpty() ? -1 : selected.first()->row();
        // Table row n is entry n of the model's list, as reloadTable fills them in order and the
        // table is not sorted. Without a valid row the null id clears the selection.
        m_model.setSelectedKeyItemID(row >= 0 && row < m_model.keys().size() ? m_model.keys().at(row).id : QUuid());
    });
    connect(&m_model, &VorletKeyManagerViewModel::keysChanged, this, &VorletKeyManagerWindow::reloadTable);
    connect(&m_model, &VorletKeyManagerViewModel::selectionChanged, this, &VorletKeyManagerWindow::validateToolbar);
    connect(&m_model, &VorletKeyManagerViewModel::refreshingChanged, this, [this] {
        // The cast is needed because the two branches are pointers to different classes, which the
        // conditional operator cannot unite by itself.
        m_stack->setCurrentWidget(m_model.refreshing() ? static_cast<QWidget *>(m_reloading) : m_table);
        validateToolbar();
    });
    // The model can hold rows or be in the middle of a reload before this window exists. Signals
    // sent before the connections were made are missed, so the first state is fetched by hand.
    reloadTable();
    m_stack->setCurrentWidget(m_model.refreshing() ? static_cast<QWidget *>(m_reloading) : m_table);

    // Where the user left it; the first time wide enough for the key columns, in the screen's middle.
    if (!Views::WindowFrame::restore(this, QString::fromLatin1(frameName))) {
        resize(firstSize);
        // The resize comes first so that rect() has its final size. On a free area of 1920 by 1080
        // at the origin, (959, 539) less (359, 179) puts the window at (600, 360).
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
}

void VorletKeyManagerWindow::hideEvent(QHideEvent *event)
{
    // Closing a window hides it as well, so this one place saves the frame in both cases.
    Views::WindowFrame::save(this, QString::fromLatin1(frameName));
    QMainWindow::hideEvent(event);
}

void VorletKeyManagerWindow::setupToolbar()
{
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(u"VorletKeyManagerWindowToolbar"_s);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar->setIconSize({18, 18});
    // The main window's context menu lists this action; disabled, it cannot be used to hide the
    // toolbar.
    toolbar->toggleViewAction()->setEnabled(false);
    // An empty widget that takes up the free width and so pushes the actions to the far end.
    auto *space = new QWidget(toolbar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(space);
    for (const ToolbarItem &item : toolbarItems) {
        QAction *action = toolbar->addAction(Views::SymbolIcons::icon(QString::fromLatin1(item.symbol)),
                                             named(item.label));
        action->setObjectName(QString::fromLatin1(item.identifier));
        action->setToolTip(named(item.toolTip));
        action->setStatusTip(named(item.toolTip));
    }
    addToolBar(toolbar);
    // These handlers drop the returned tasks, which start at once and carry on by themselves.
    connect(action(u"VorletKeyManagerToolbarReloadItem"_s), &QAction::triggered, this, [this] { reload(); });
    connect(action(u"VorletKeyManagerToolbarSyncItem"_s), &QAction::triggered, this, [this] { sync(); });
    connect(action(u"VorletKeyManagerToolbarImportItem"_s), &QAction::triggered, this, [this] { importKey(); });
    connect(action(u"VorletKeyManagerToolbarExportItem"_s), &QAction::triggered, this, [this] { exportKey(); });
    validateToolbar();
}

QAction *VorletKeyManagerWindow::action(const QString &identifier) const
{
    // The search is recursive and so reaches the actions, whose parent is the toolbar. An unknown
    // identifier gives null.
    return findChild<QAction *>(identifier);
}

void VorletKeyManagerWindow::validateToolbar()
{
    // Reload is left out on purpose of these rules: it needs no selected row, and the model
    // accepts a request during a running reload.
    const bool idle = !m_model.refreshing();
    action(u"VorletKeyManagerToolbarSyncItem"_s)->setEnabled(idle && m_model.canSync());
    action(u"VorletKeyManagerToolbarImportItem"_s)->setEnabled(idle && m_model.canImport());
    action(u"VorletKeyManagerToolbarExportItem"_s)->setEnabled(idle && m_model.canExport());
}

static QTableWidgetItem *statusCell(bool yes, const QString &yesText, const QString &noText, const QColor &yesColor)
{
    const QColor color = yes ? yesColor : Views::AppPalette::secondaryText();
    auto *cell = new QTableWidgetItem(Views::SymbolIcons::icon(yes ? u"checkmark.circle"_s : u"poweroff"_s, color),
                                      yes ? yesText : noText);
    // A "no" cell is written in the secondary colour. A "yes" cell given an invalid colour would
    // keep the table's own text colour.
    if (!yes || yesColor.isValid())
        cell->setForeground(color);
    return cell;
}

void VorletKeyManagerWindow::reloadTable()
{
    // The table sends its selection signals synchronously, so a plain flag around the filling
    // catches them.
    m_filling = true;
    m_table->clearContents();
    const QList<VorletKeyItem> &keys = m_model.keys();
    m_table->setRowCount(static_cast<int>(keys.size()));
    for (int row = 0; row < keys.size(); ++row) {
        const VorletKeyItem &key = keys.at(row);
        m_table->setItem(row, 0, new QTableWidgetItem(key.vorletName));
        m_table->setItem(row, 1, new QTableWidgetItem(key.keyName));
        m_table->setItem(row, 2, new QTableWidgetItem(key.keyID));
        // Both statuses come from the model's cached answers, so refilling the table asks neither
        // the node nor the keychain.
        m_table->setItem(row, 3, statusCell(m_model.isInKeystore(key), Tr::tr("In Keystore"), Tr::tr("Not in Keystore"),
                                            palette().color(QPalette::Text)));
        m_table->setItem(row, 4, statusCell(m_model.isInKeychain(key), Tr::tr("In Keychain"), Tr::tr("Not in Keychain"),
                                            QColor(40, 167, 69)));
        // The ids stay the same between the two keysChanged signals of one reload, so a selection
        // made in between survives the refill. The next reload issues new ids and clears it.
        if (key.id == m_model.selectedKeyItemID())
            m_table->selectRow(row);
    }
    m_filling = false;
    // New statuses can change what the selected row allows even when the selection itself stays,
    // and then no selectionChanged would arrive.
    validateToolbar();
}

void VorletKeyManagerWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window shown again after being hidden thus gets fresh statuses. If a reload is already
    // running, the model adds one more round.
    m_model.reloadKeys();
}

void VorletKeyManagerWindow::alert(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, this);
    box.setWindowModality(Qt::ApplicationModal);
    box.addButton(Tr::tr("Cancel"), QMessageBox::RejectRole);
    // Blocks this method until the box is dismissed, but its nested event loop keeps delivering
    // events, so other work goes on meanwhile. The answer is not used, as there is just one
    // button.
    box.exec();
}

QCoro::Task<> VorletKeyManagerWindow::reload()
{
    const QPointer<VorletKeyManagerWindow> self(this);
    // When another reload is already running, this wait ends at once, and the signal below comes
    // before that reload is finished.
    co_await m_model.reloadKeys();
    if (self)
        Q_EMIT actionDone();
}

QCoro::Task<> VorletKeyManagerWindow::sync()
{
    const QPointer<VorletKeyManagerWindow> self(this);
    const Result<> synced = co_await m_model.syncKey();
    if (!self)
        co_return;
    // The alert returns only when it is closed, so the closing signal follows the user's answer.
    if (!synced)
        alert(named("Failed to Sync %1 Key to Keychain"), synced.error().message);
    Q_EMIT actionDone();
}

QCoro::Task<> VorletKeyManagerWindow::importKey()
{
    const QPointer<VorletKeyManagerWindow> self(this);
    // The toolbar disables the action in this state, but the method is public and can be called
    // directly, so the test is made again before a file is asked for.
    if (!m_model.canImport()) {
        alert(named("Failed to Import %1 Key"), Tr::tr("The keystore already holds this key."));
        Q_EMIT actionDone();
        co_return;
    }
    const QStringList chosen =
        Views::OpenPanel::run(this, {Tr::tr("Choose key file to import"), Tr::tr("Choose"), false, false, {}, {}, {}});
    // Choosing nothing is not a failure and shows no alert, yet the closing signal is still sent
    // for those who wait for it.
    if (chosen.isEmpty()) {
        Q_EMIT actionDone();
        co_return;
    }
    const Result<> imported = co_await m_model.importKey(chosen.first());
    if (!self)
        co_return;
    if (!imported)
        alert(named("Failed to Import %1 Key"), imported.error().message);
    Q_EMIT actionDone();
}

QCoro::Task<> VorletKeyManagerWindow::exportKey()
{
    const QPointer<VorletKeyManagerWindow> self(this);
    // The file holds the private key unencrypted; only this user may read it.
    const QStringList chosen =
        Views::OpenPanel::run(this, {Tr::tr("Choose location to save %1 key").arg(Model::IPFSGateways::editionName().toLower()),
                                     Tr::tr("Choose"), false, true, {}, {}, {}});
    if (chosen.isEmpty()) {
        Q_EMIT actionDone();
        co_return;
    }
    const Result<QString> written = co_await m_model.exportKey(chosen.first());
    if (!self)
        co_return;
    // On success the folder comes from the returned path: "/a/b/Site.pem" reveals "/a/b".
    if (!written)
        alert(named("Failed to Export %1 Key"), written.error().message);
    else
        Views::DesktopOpener::revealFolder(QFileInfo(*written).path());
    Q_EMIT actionDone();
}

} // namespace Vorlet::Tools
