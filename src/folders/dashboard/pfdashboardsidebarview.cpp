/*
 * Lists the store's published folders and passes what the user does with a row back to the store.
 * The store holds the folders and the selection; each item carries just a folder id, by which the
 * rest is looked up again. Store signals lead to reload(), showSelection() or updateBusyMarks(),
 * while m_reloading keeps the list's own selection changes from being sent back as the user's. A
 * timer that runs while the list is shown compares the folders with the disk and refreshes marks
 * and names when the set of missing ones changes.
 */
#include "pfdashboardsidebarview.h"

#include <folders/tr.h>
#include <folders/vorletpublishedservicestore.h>
#include <views/widgets/apppalette.h>
#include <views/widgets/loadingindicatorview.h>
#include <views/widgets/symbolicons.h>
#include <views/widgets/textlines.h>

#include <QCoroTask>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

namespace Vorlet::Folders {

using namespace Qt::StringLiterals;

// The item data that ties a row to its folder. Rows are matched by this id, not by position.
static constexpr int idRole = Qt::UserRole + 1;

PFDashboardSidebarView::PFDashboardSidebarView(VorletPublishedServiceStore &store, QWidget *parent)
    : QListWidget(parent)
    , m_store(store)
{
    setObjectName(u"PFDashboardSidebarView"_s);
    setMinimumSize(200, 400);
    setMaximumWidth(280);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The list takes the window's background, so it looks like a part of the pane and not like an
    // input field.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    setPalette(palette);
    // Cancel is the default button, so pressing Enter by habit removes nothing. The function can
    // be replaced from outside; an empty one means that removeFolder() does not ask.
    confirm = [this](const QString &title, const QString &text) {
        return QMessageBox::question(this, title, text, QMessageBox::Cancel | QMessageBox::Ok, QMessageBox::Cancel)
            == QMessageBox::Ok;
    };
    connect(this, &QListWidget::itemSelectionChanged, this, &PFDashboardSidebarView::selectionMade);
    connect(this, &QWidget::customContextMenuRequested, this, &PFDashboardSidebarView::contextMenuRequested);
    connect(&store, &VorletPublishedServiceStore::publishedFoldersChanged, this, &PFDashboardSidebarView::reload);
    connect(&store, &VorletPublishedServiceStore::selectedFolderIDChanged, this, &PFDashboardSidebarView::showSelection);
    connect(&store, &VorletPublishedServiceStore::publishingFoldersChanged, this, &PFDashboardSidebarView::updateBusyMarks);
    m_presenceCheck.setInterval(presenceCheckMs);
    connect(&m_presenceCheck, &QTimer::timeout, this, &PFDashboardSidebarView::checkPresence);
    reload();
}

PFDashboardSidebarView::~PFDashboardSidebarView()
{
    // The rows' hourglasses step on this list's clock, a member: they go while it is still here
    // (the list's own teardown would delete them after it).
    for (int row = 0; row < count(); ++row)
        delete itemWidget(item(row));
}

// Rebuilds every row. The order at the end matters: updateBusyMarks() decides whether "Missing" is
// visible, fitNames() needs that to know the room left for the name, and showSelection() restores
// the store's selection, which the rebuilt list has lost.
void PFDashboardSidebarView::reload()
{
    // Selection changes caused by the rebuild must not reach the store, or they could replace its
    // selection.
    m_reloading = true;
    clear();
    for (const VorletPublishedFolder &folder : m_store.publishedFolders()) {
        auto *item = new QListWidgetItem(this);
        item->setData(idRole, folder.id);
        auto *row = new QWidget(this);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 4, 8, 4);
        layout->setSpacing(4);
        auto *name = new QLabel(row);
        name->setObjectName(u"name"_s);
        name->setTextFormat(Qt::PlainText);
        name->setProperty("plainText", folder.folderName());
        // The name takes whatever width is left; its own length must not widen the row. fitNames()
        // supplies the text.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        layout->addWidget(name, 1);
        // A folder moved away or replaced by a file says so where it is listed.
        auto *missing = new QLabel(Tr::tr("Missing"), row);
        missing->setObjectName(u"missing"_s);
        QPalette warning = missing->palette();
        warning.setColor(QPalette::WindowText, Views::AppPalette::errorText());
        missing->setPalette(warning);
        missing->setToolTip(Tr::tr("The folder is no longer at %1.").arg(folder.url.toLocalFile()));
        layout->addWidget(missing);
        auto *busy = new Views::LoadingIndicatorView(m_indicatorTimer, row);
        busy->setObjectName(u"busy"_s);
        busy->setFixedSize(12, 12);
        QSizePolicy keep = busy->sizePolicy();
        // The hourglass keeps its 12 pixels while hidden, so the name does not move when
        // publishing starts, and fitNames() can subtract them in both cases.
        keep.setRetainSizeWhenHidden(true);
        busy->setSizePolicy(keep);
        busy->setToolTip(Tr::tr("Publishing..."));
        layout->addWidget(busy);
        // Width 0 keeps rows from asking for more than the list has, so no sideways scrolling
        // comes from them. The height is at least 30.
        item->setSizeHint(QSize(0, qMax(30, row->sizeHint().height())));
        setItemWidget(item, row);
    }
    m_reloading = false;
    updateBusyMarks();
    fitNames();
    showSelection();
}

// Two lines at most, broken inside a name that has no room between words, the rest cut short.
void PFDashboardSidebarView::fitNames()
{
    // Works from the "plainText" property, not from the label's text, which already holds the line
    // breaks of the last width.
    for (int index = 0; index < count(); ++index) {
        QWidget *row = itemWidget(item(index));
        auto *name = row ? row->findChild<QLabel *>(u"name"_s) : nullptr;
        if (!name)
            continue;
        // The row's margins, the busy mark and the space between them.
        const QLabel *missing = row->findChild<QLabel *>(u"missing"_s);
        // A viewport of 240 leaves 240 - 32 = 208 for the name; a visible "Missing" of 50 takes 54
        // more and leaves 154. isHidden() is asked, not isVisible(), because the latter is also
        // false while the whole list is not on screen.
        const int width = viewport()->width() - 8 - 8 - 4 - 12
                          - (missing && !missing->isHidden() ? missing->sizeHint().width() + 4 : 0);
        const QString text = name->property("plainText").toString();
        name->setText(Views::textLines(text, name->font(), qMax(width, 1), 2).join(u'\n'));
        // One line or two changes the height a row needs, so the hint is taken again after the
        // text is set.
        item(index)->setSizeHint(QSize(0, qMax(30, row->sizeHint().height())));
    }
}

void PFDashboardSidebarView::resizeEvent(QResizeEvent *event)
{
    QListWidget::resizeEvent(event);
    fitNames();
}

void PFDashboardSidebarView::showEvent(QShowEvent *event)
{
    QListWidget::showEvent(event);
    // Set again at each showing, since presenceCheckMs can be changed while the program runs.
    m_presenceCheck.setInterval(presenceCheckMs);
    m_presenceCheck.start();
    // The first timeout is a whole interval away, so one check is made at once.
    checkPresence();
}

void PFDashboardSidebarView::hideEvent(QHideEvent *event)
{
    // A hidden list does not look at the disk; the next showing catches up.
    m_presenceCheck.stop();
    QListWidget::hideEvent(event);
}

// Finds the missing folders and acts only when the set differs from the last one. m_missing starts
// empty, so a first check that finds all folders in place sends no signal. Going from {A} to {A,
// B}, or back to none, refreshes the rows and emits presenceChanged().
void PFDashboardSidebarView::checkPresence()
{
    QSet<QUuid> missing;
    for (const VorletPublishedFolder &folder : m_store.publishedFolders()) {
        if (!QFileInfo(folder.url.toLocalFile()).isDir())
            missing.insert(folder.id);
    }
    if (missing == m_missing)
        return;
    m_missing = missing;
    updateBusyMarks();
    fitNames();
    Q_EMIT presenceChanged();
}

// "Missing" is read from the disk here and not from m_missing, so freshly built rows are right
// before the next timed check. An id the store no longer knows gets no mark.
void PFDashboardSidebarView::updateBusyMarks()
{
    for (int index = 0; index < count(); ++index) {
        const QUuid id = item(index)->data(idRole).toUuid();
        QWidget *row = itemWidget(item(index));
        if (!row)
            continue;
        row->findChild<QLabel *>(u"busy"_s)->setVisible(m_store.isPublishing(id));
        const std::optional<VorletPublishedFolder> folder = m_store.folder(id);
        row->findChild<QLabel *>(u"missing"_s)->setVisible(folder && !QFileInfo(folder->url.toLocalFile()).isDir());
    }
}

// Carries the store's selection into the list. Without a selected id, or with one that has no row,
// nothing stays selected.
void PFDashboardSidebarView::showSelection()
{
    m_reloading = true;
    const std::optional<QUuid> id = m_store.selectedFolderID();
    clearSelection();
    for (int index = 0; index < count(); ++index) {
        if (id && item(index)->data(idRole).toUuid() == *id) {
            item(index)->setSelected(true);
            // NoUpdate moves the keyboard's current row along without touching the selection made
            // just above.
            setCurrentRow(index, QItemSelectionModel::NoUpdate);
        }
    }
    m_reloading = false;
}

void PFDashboardSidebarView::selectionMade()
{
    // Only changes made by the user go on to the store; those of reload() and showSelection() came
    // from it.
    if (m_reloading)
        return;
    const QList<QListWidgetItem *> selected = selectedItems();
    m_store.setSelectedFolderID(selected.isEmpty() ? std::nullopt
                                                   : std::optional<QUuid>(selected.first()->data(idRole).toUuid()));
}

// Builds the menu without showing it; the caller does that and sees to its deletion. The handlers
// copy the folder, since they run after the reference passed in may have ended.
QMenu *PFDashboardSidebarView::makeContextMenu(const VorletPublishedFolder &folder, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // While the folder is being published the menu holds one disabled line, so neither a second
    // publish nor a removal can be started from it.
    if (m_store.isPublishing(folder.id)) {
        menu->addAction(Tr::tr("Publishing ..."))->setEnabled(false);
        return menu;
    }
    connect(menu->addAction(Tr::tr("Publish Folder")), &QAction::triggered, this,
            [this, folder] { QCoro::connect(m_store.publishFolder(folder), this, [] {}); });
    connect(menu->addAction(Tr::tr("Show in Folder")), &QAction::triggered, this,
            [this, folder] { m_store.revealFolder(folder); });
    menu->addSeparator();
    if (folder.isPublished()) {
        connect(menu->addAction(Tr::tr("Backup Folder Key")), &QAction::triggered, this,
                [this, folder] { QCoro::connect(m_store.exportFolderKey(folder), this, [] {}); });
        menu->addSeparator();
    }
    connect(menu->addAction(Tr::tr("Remove Folder")), &QAction::triggered, this, [this, folder] { removeFolder(folder); });
    return menu;
}

void PFDashboardSidebarView::removeFolder(const VorletPublishedFolder &folder)
{
    // Asked again although the menu hides the entry: publishing may have begun while the menu was
    // open.
    if (m_store.isPublishing(folder.id)) {
        if (m_store.hooks().alert)
            m_store.hooks().alert(Tr::tr("Failed to Remove Folder"),
                                  Tr::tr("Folder is in publishing progress, please try again later."));
        return;
    }
    // Removing a published folder deletes its IPNS key for good.
    if (folder.isPublished() && confirm
        && !confirm(Tr::tr("Remove Folder"),
                    Tr::tr("Remove \"%1\"? Its IPNS key is deleted and its address stops working; the folder itself "
                           "stays on disk.")
                        .arg(folder.folderName())))
        return;
    m_store.removeFolder(folder);
    // The remaining folders are picked by id, so the list comes out the same whether or not the
    // store has dropped the folder already.
    QList<VorletPublishedFolder> rest;
    for (const VorletPublishedFolder &entry : m_store.publishedFolders()) {
        if (entry.id != folder.id)
            rest.append(entry);
    }
    // Runs from the event loop, after the menu's handler has returned. The store is the context
    // and `this` is not captured, so the step is skipped if the store goes first and does not
    // depend on this view.
    QTimer::singleShot(0, &m_store, [store = &m_store, rest] {
        store->updatePublishedFolders(rest);
        store->updateWindowTitles();
    });
}

void PFDashboardSidebarView::contextMenuRequested(const QPoint &position)
{
    const QListWidgetItem *row = itemAt(position);
    // A click below the last row hits no item and opens no menu.
    if (!row)
        return;
    const std::optional<VorletPublishedFolder> folder = m_store.folder(row->data(idRole).toUuid());
    if (!folder)
        return;
    QMenu *menu = makeContextMenu(*folder, this);
    // The list is the menu's parent, so without this each closed menu would stay until the list
    // itself goes. popup() returns at once, so the menu cannot be deleted here.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(viewport()->mapToGlobal(position));
}

} // namespace Vorlet::Folders
