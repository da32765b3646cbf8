/*
 * Shows the user's sites as a list above a node status bar, and turns the store's flags into
 * sheets and alerts. The store owns the order and the selection: its signals make reload() rebuild
 * the rows and selectionFromStore() mark one, while clicks and drops in the list are passed to the
 * store as requests. m_reloading is set while code changes the list, so that such changes are not
 * sent back as the user's. The constructor makes the widgets before it connects them and fills
 * them last. Two timers for Stashery run only while the sidebar is shown.
 */
#include "appsidebarview.h"

#include "appsidebaritemmenu.h"
#include "appsidebaritemview.h"
#include <views/widgets/apppalette.h>
#include <views/sheets/flagsheet.h>
#include <views/widgets/symbolicons.h>
#include <views/widgets/tr.h>
#include <views/widgets/warningalert.h>

#include <ipfs/ipfsstate.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <store/vorletstore.h>

#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

// The role under which each item holds its site, stored as a QObject pointer. Readers must ask for
// that same type and cast it, as selectionToStore() and makeMenu() do.
constexpr int siteRole = Qt::UserRole + 1;

SidebarSiteList::SidebarSiteList(QWidget *parent)
    : QListWidget(parent)
{
    // The view's own drag support starts the drag and shows where it would land, but the move at
    // its end is not used: dropEvent() replaces it.
    setDragDropMode(QAbstractItemView::InternalMove);
    viewport()->setAcceptDrops(true);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

// The rows of this list, as the item views carry them.
static bool carriesRows(const QMimeData *data)
{
    return data && data->hasFormat(u"application/x-qabstractitemmodeldatalist"_s);
}

// Drags without item rows, such as files, are refused on entry and left to a parent widget.
void SidebarSiteList::dragEnterEvent(QDragEnterEvent *event)
{
    if (carriesRows(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void SidebarSiteList::dragMoveEvent(QDragMoveEvent *event)
{
    // The base class goes first for its scrolling at the edges and its drop indicator. Whatever it
    // decided about the place, a drag that carries rows is accepted afterwards.
    QListWidget::dragMoveEvent(event);
    if (carriesRows(event->mimeData()))
        event->acceptProposedAction();
}

// Turns a drop into row numbers and an insertion place and passes them on as a signal. No row is
// moved here.
void SidebarSiteList::dropEvent(QDropEvent *event)
{
    if (!carriesRows(event->mimeData())) {
        event->ignore();
        return;
    }
    QSet<int> rows;
    for (const QModelIndex &index : selectedIndexes())
        rows.insert(index.row());
    const QPoint at = event->position().toPoint();
    QModelIndex target = indexAt(at);
    // The destination counts in the order before the move: 0 is before the first row and count()
    // after the last, which is also where a drop that hits no row goes. With four rows, a drop on
    // the upper half of row 1 gives 1 and on its lower half 2.
    int destination = count();
    if (target.isValid()) {
        destination = target.row();
        // The lower half of a row puts the rows after it.
        if (at.y() > visualRect(target).center().y())
            ++destination;
    }
    // The store moves and saves; the list is then rebuilt from the store's order.
    event->setDropAction(Qt::IgnoreAction);
    // The drop still counts as handled. The ignored action tells the drag's source that nothing
    // was moved; after a move action the item view would remove the dragged rows itself.
    event->accept();
    if (!rows.isEmpty())
        Q_EMIT moveRequested(rows, destination);
}

// The node's dot: 11 by 11, green online, red offline.
class StatusDot final : public QWidget
{
public:
    explicit StatusDot(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(11, 11);
    }
    void setOnline(bool online)
    {
        m_online = online;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_online ? QColor(0x34, 0xc7, 0x59) : QColor(0xff, 0x3b, 0x30));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    bool m_online = false;
};

// The status bar's tinted background: the secondary colour at 0.05.
class StatusBarBackground final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor tint = AppPalette::secondaryText();
        tint.setAlphaF(0.05);
        painter.fillRect(rect(), tint);
        // Painted after the tint so that it lies on top: one pixel along the upper edge, parting
        // the bar from the list.
        QColor line = AppPalette::border();
        painter.fillRect(QRect(0, 0, width(), 1), line);
    }
};

// The services are moved into the member, so the body has to read m_services; the parameter has
// been emptied by then. The state may be null, which shows as offline.
AppSidebarView::AppSidebarView(Store::VorletStore &store, Ipfs::IPFSState *ipfsState, SidebarServices services,
                               QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_services(std::move(services))
{
    setObjectName(u"appSidebar"_s);
    setMinimumWidth(200);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_list = new SidebarSiteList(this);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setSpacing(1);
    // fitRow() subtracts the 8 pixels of padding on both sides as 16, so the two have to be
    // changed together.
    m_list->setStyleSheet(u"QListWidget { padding: 8px 8px; }"
                          "QListWidget::item { border-radius: 6px; }"
                          "QListWidget::item:selected { background: palette(highlight); }"_s);
    QPalette listPalette = m_list->palette();
    // The list takes the window's colour for its ground, so it does not stand out as a field of
    // its own.
    listPalette.setColor(QPalette::Base, listPalette.color(QPalette::Window));
    m_list->setPalette(listPalette);
    layout->addWidget(m_list, 1);

    m_statusBar = new StatusBarBackground(this);
    m_statusBar->setObjectName(u"nodeStatusBar"_s);
    m_statusBar->setFixedHeight(44);
    m_statusBar->setCursor(Qt::PointingHandCursor);
    // Both widgets report to eventFilter(): the bar for its clicks, the list's viewport for its
    // changes of width.
    m_statusBar->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    auto *bar = new QHBoxLayout(m_statusBar);
    bar->setContentsMargins(16, 0, 10, 0);
    bar->setSpacing(6);
    m_spinner = new QProgressBar(m_statusBar);
    // A range from 0 to 0 makes the progress bar a busy indicator without a percentage.
    static_cast<QProgressBar *>(m_spinner)->setRange(0, 0);
    static_cast<QProgressBar *>(m_spinner)->setTextVisible(false);
    m_spinner->setFixedSize(48, 6);
    bar->addWidget(m_spinner);
    m_statusDot = new StatusDot(m_statusBar);
    bar->addWidget(m_statusDot);
    m_statusText = new QLabel(m_statusBar);
    bar->addWidget(m_statusText);
    bar->addStretch(1);
    m_newSite = new QToolButton(m_statusBar);
    m_newSite->setObjectName(u"newSiteButton"_s);
    m_newSite->setIcon(SymbolIcons::icon(u"plus"_s));
    m_newSite->setIconSize(QSize(14, 14));
    m_newSite->setAutoRaise(true);
    m_newSite->setToolTip(Tr::tr("New Site"));
    bar->addWidget(m_newSite);
    layout->addWidget(m_statusBar);
    connect(m_newSite, &QToolButton::clicked, this, [this] { m_store.setIsCreatingVorlet(true); });

    connect(m_list, &QListWidget::itemSelectionChanged, this, &AppSidebarView::selectionToStore);
    // Unlike selectionToStore(), this is not held back by m_reloading: the rows' text colours must
    // follow the selection whoever made it. An item without a row widget is passed over.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        for (int i = 0; i < m_list->count(); ++i) {
            if (AppSidebarItemView *view = row(i))
                view->setSelected(m_list->item(i)->isSelected());
        }
    });
    connect(m_list, &QListWidget::customContextMenuRequested, this, &AppSidebarView::showMenu);
    connect(m_list, &SidebarSiteList::moveRequested, this,
            [this](const QSet<int> &rows, int destination) { m_store.moveMyVorlets(rows, destination); });
    connect(&store, &Store::VorletStore::myVorletsChanged, this, &AppSidebarView::reload);
    connect(&store, &Store::VorletStore::selectedViewChanged, this, &AppSidebarView::selectionFromStore);
    connect(&store, &Store::VorletStore::isShowingAlertChanged, this, &AppSidebarView::showAlert);
    connect(&store, &Store::VorletStore::isCreatingVorletChanged, this, &AppSidebarView::updateStatus);

    // The sheets of the store's flags; the selection when a sheet opens decides its site.
    using Store::VorletStore;
    // Gives null unless the selected view is one of the user's own sites.
    const auto selectedSite = [this]() -> Model::MyVorletModel * {
        const auto &view = m_store.selectedView();
        return view && view->kind() == Store::VorletDetailViewType::Kind::myVorlet ? view->myVorletSite() : nullptr;
    };
    // Wraps a maker that needs a site into one that takes nothing. The site is looked up when the
    // sheet is made, not now while it is bound; with no site selected the result is null instead
    // of a widget.
    const auto forSite = [selectedSite](const std::function<QWidget *(Model::MyVorletModel *)> &make) {
        return std::function<QWidget *()>([selectedSite, make]() -> QWidget * {
            Model::MyVorletModel *site = selectedSite();
            return site ? make(site) : nullptr;
        });
    };
    // Ties one flag of the store to one sheet. The getter, setter and signal must belong to the
    // same flag. They are generic parameters because each is a member pointer with a type of its
    // own. The store is captured by reference and has to outlive the sheets.
    const auto bind = [this, &store](auto get, auto set, auto changed, std::function<QWidget *()> make) {
        new FlagSheet(this, &store, changed,
                      {[&store, get] { return (store.*get)(); }, [&store, set](bool v) { (store.*set)(v); },
                       std::move(make)});
    };
    bind(&VorletStore::isCreatingVorlet, &VorletStore::setIsCreatingVorlet, &VorletStore::isCreatingVorletChanged,
         m_services.makeCreateVorlet);
    bind(&VorletStore::isShowingVorletInfo, &VorletStore::setIsShowingVorletInfo,
         &VorletStore::isShowingVorletInfoChanged, forSite(m_services.makeVorletInfo));
    bind(&VorletStore::isEditingVorlet, &VorletStore::setIsEditingVorlet, &VorletStore::isEditingVorletChanged,
         forSite(m_services.makeVorletEdit));
    bind(&VorletStore::isRebuilding, &VorletStore::setIsRebuilding, &VorletStore::isRebuildingChanged,
         m_services.makeRebuildProgress);
    bind(&VorletStore::isQuickSharing, &VorletStore::setIsQuickSharing, &VorletStore::isQuickSharingChanged,
         m_services.makeQuickShare);
    // This sheet is about the selected article and not a site, so it does not go through
    // forSite(). The cast gives null for no article or one of another type, and then no widget is
    // made.
    bind(&VorletStore::isShowingMyArticleSettings, &VorletStore::setIsShowingMyArticleSettings,
         &VorletStore::isShowingMyArticleSettingsChanged, [this]() -> QWidget * {
             auto *article = qobject_cast<Model::MyArticleModel *>(m_store.selectedArticle());
             return article ? m_services.makeArticleSettings(article) : nullptr;
         });
    bind(&VorletStore::isEditingVorletCustomCode, &VorletStore::setIsEditingVorletCustomCode,
         &VorletStore::isEditingVorletCustomCodeChanged, forSite(m_services.makeVorletCustomCode));
    bind(&VorletStore::isShowingVorletPicker, &VorletStore::setIsShowingVorletPicker,
         &VorletStore::isShowingVorletPickerChanged, m_services.makeVorletPicker);

    // In milliseconds: the pin's status is checked every minute and pinning is tried every three.
    // The timers are only set up here; showEvent() starts them.
    m_stasheryCheck.setInterval(60'000);
    m_stasheryPin.setInterval(180'000);
    connect(&m_stasheryCheck, &QTimer::timeout, this, [this] { m_store.checkStasheryPinStatus(); });
    connect(&m_stasheryPin, &QTimer::timeout, this, [this] { m_store.pinToStashery(); });

    // The signals connected above tell of changes only, so the rows and the status bar are filled
    // once by hand.
    reload();
    setIpfsState(ipfsState);
}

// Changes which node state the bar follows; null is allowed. The old connections are cut first,
// since otherwise the former state would go on driving the bar, and setting the same state twice
// would run each slot twice per signal.
void AppSidebarView::setIpfsState(Ipfs::IPFSState *ipfsState)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_stateConnections))
        disconnect(connection);
    m_stateConnections.clear();
    m_ipfsState = ipfsState;
    if (ipfsState) {
        m_stateConnections = {
            connect(ipfsState, &Ipfs::IPFSState::onlineChanged, this, &AppSidebarView::updateStatus),
            connect(ipfsState, &Ipfs::IPFSState::isOperatingChanged, this, &AppSidebarView::updateStatus),
            connect(ipfsState, &Ipfs::IPFSState::reasonIPFSNotRunningChanged, this, &AppSidebarView::updateStatus),
            connect(ipfsState, &Ipfs::IPFSState::serverInfoChanged, this, &AppSidebarView::updateStatus),
            connect(ipfsState, &Ipfs::IPFSState::isShowingStatusChanged, this, &AppSidebarView::showStatusPopover),
        };
    }
    // The new state need not signal anything soon, so the bar is brought up to date at once.
    updateStatus();
}

// Both values are milliseconds. On a running timer, setting the interval also starts the wait
// anew.
void AppSidebarView::setStasheryIntervals(int checkMs, int pinMs)
{
    m_stasheryCheck.setInterval(checkMs);
    m_stasheryPin.setInterval(pinMs);
}

void AppSidebarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first run one whole interval after the sidebar comes on screen.
    m_stasheryCheck.start();
    m_stasheryPin.start();
}

// A hidden sidebar neither checks nor pins. The part of an interval already waited is lost,
// because showEvent() starts both timers from the beginning.
void AppSidebarView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_stasheryCheck.stop();
    m_stasheryPin.stop();
}

// Gives null for an index outside the list and for an item that has no row widget, so callers test
// the result.
AppSidebarItemView *AppSidebarView::row(int index) const
{
    QListWidgetItem *item = m_list->item(index);
    return item ? qobject_cast<AppSidebarItemView *>(m_list->itemWidget(item)) : nullptr;
}

// Throws all rows away and builds new ones in the store's order, so no item or row pointer may be
// kept across a call. The flag keeps the selection change made by clear() from reaching the store,
// and the selection is put back from there at the end.
void AppSidebarView::reload()
{
    m_reloading = true;
    m_list->clear();
    for (Model::MyVorletModel *site : m_store.myVorlets()) {
        auto *item = new QListWidgetItem(m_list);
        item->setData(siteRole, QVariant::fromValue<QObject *>(site));
        // Without the flag for drops on an item, a row can be dragged between others but not onto
        // one.
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled);
        auto *row = new AppSidebarItemView(site, m_store, m_list);
        m_list->setItemWidget(item, row);
        // This has to follow setItemWidget(), because fitRow() finds the row widget through its
        // item.
        fitRow(m_list->count() - 1);
        // The row is looked up by its widget when the signal comes, so no index is kept that could
        // go out of date. The row is also the context, which ends the connection when it is
        // deleted.
        connect(row, &AppSidebarItemView::heightChanged, row, [this, row] {
            for (int i = 0; i < m_list->count(); ++i) {
                if (this->row(i) == row)
                    fitRow(i);
            }
        });
    }
    m_reloading = false;
    selectionFromStore();
}

void AppSidebarView::selectionFromStore()
{
    const std::optional<Store::VorletDetailViewType> &selected = m_store.selectedView();
    Model::MyVorletModel *site = selected && selected->kind() == Store::VorletDetailViewType::Kind::myVorlet
                                     ? selected->myVorletSite()
                                     : nullptr;
    // Clearing and setting the selection both emit itemSelectionChanged, and without the flag
    // selectionToStore() would send them back as the user's choice. When the store shows something
    // other than a site, the list is left with no selection.
    m_reloading = true;
    m_list->clearSelection();
    for (int i = 0; i < m_list->count(); ++i) {
        if (site && m_list->item(i)->data(siteRole).value<QObject *>() == site)
            m_list->item(i)->setSelected(true);
    }
    m_reloading = false;
}

void AppSidebarView::selectionToStore()
{
    if (m_reloading)
        return;
    const QList<QListWidgetItem *> items = m_list->selectedItems();
    // An empty selection is not passed on, so the store keeps the view it has.
    if (items.isEmpty())
        return;
    if (auto *site = qobject_cast<Model::MyVorletModel *>(items.constFirst()->data(siteRole).value<QObject *>()))
        m_store.setSelectedView(Store::VorletDetailViewType::myVorlet(site));
}

// Works the whole bar out from the present state, so the signals connected to it may arrive in any
// order. While the node is operating, the spinner takes the place of the dot, the text and the
// button. With no state, the bar reads "Offline".
void AppSidebarView::updateStatus()
{
    const bool operating = m_ipfsState && m_ipfsState->isOperating();
    const bool online = m_ipfsState && m_ipfsState->online();
    m_spinner->setVisible(operating);
    m_statusDot->setVisible(!operating);
    m_statusText->setVisible(!operating);
    m_newSite->setVisible(!operating);
    static_cast<StatusDot *>(m_statusDot)->setOnline(online);
    // A node that cannot start says so here; the panel the bar opens says why. A node that runs
    // alone says that too: "Online" would promise that others can fetch the sites.
    const QString reason = m_ipfsState && !online ? m_ipfsState->reasonIPFSNotRunning() : QString();
    const bool alone = m_ipfsState && m_ipfsState->isOnlineWithoutPeers();
    if (alone)
        m_statusText->setText(Tr::tr("Online, no peers"));
    else
        m_statusText->setText(online ? Tr::tr("Online") : reason.isEmpty() ? Tr::tr("Offline") : Tr::tr("Not Running"));
    m_statusBar->setToolTip(alone ? Tr::tr("The IPFS node runs but is connected to no other peer, so no one else "
                                           "can fetch your sites yet.")
                                  : reason);
    // The button is off while a site is being created, which is why isCreatingVorletChanged leads
    // here too.
    m_newSite->setEnabled(!m_store.isCreatingVorlet());
}

// Sets the item's height to what its row needs at the present width. A viewport 240 wide leaves
// 224 for the row; below 136 the floor of 120 holds, so a very narrow list does not make the
// reason ever taller.
void AppSidebarView::fitRow(int index)
{
    QListWidgetItem *item = m_list->item(index);
    AppSidebarItemView *view = row(index);
    if (!item || !view)
        return;
    // Taller while it says why the site did not go out, as its reason needs at the list's width
    // (its padding of 8 on either side).
    const int width = qMax(120, m_list->viewport()->width() - 16);
    const int height = view->heightForWidth(width);
    // Only a changed height is set, which spares the list a new layout at each step of a resize.
    if (item->sizeHint().height() != height)
        item->setSizeHint(QSize(0, height));
}

bool AppSidebarView::eventFilter(QObject *watched, QEvent *event)
{
    // The reason wraps differently at another width, so every row is measured again. Returning
    // false lets the viewport handle the resize as usual.
    if (watched == m_list->viewport() && event->type() == QEvent::Resize) {
        for (int i = 0; i < m_list->count(); ++i)
            fitRow(i);
        return false;
    }
    if (watched == m_statusBar && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // A click while the node is operating has no effect. Otherwise the flag is raised one turn
        // later, when the mouse event is done, and the state is tested again because it may have
        // been taken away by then.
        if (m_ipfsState && !m_ipfsState->isOperating()) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (m_ipfsState)
                        m_ipfsState->setShowingStatus(true);
                },
                Qt::QueuedConnection);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Makes the popup follow the state's flag: a lowered flag closes it, a raised one opens it unless
// it is already there. It works the other way round too, as the popup lowers the flag when it is
// destroyed.
void AppSidebarView::showStatusPopover()
{
    if (!m_ipfsState || !m_ipfsState->isShowingStatus()) {
        if (m_popover)
            m_popover->close();
        return;
    }
    if (m_popover)
        return;
    // A popup under the bar's top edge; closing it lowers the flag.
    auto *popover = new QFrame(this, Qt::Popup);
    // Needed for the flag as well: it is lowered when the popup is destroyed, and a popup that a
    // click elsewhere had merely hidden would leave it raised.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFrameShape(QFrame::StyledPanel);
    auto *box = new QVBoxLayout(popover);
    box->addWidget(m_services.makeStatusView(*m_ipfsState, m_ipfsState->online()));
    // The popup is a child: it may go after this view's own fields, so it holds the state itself.
    connect(popover, &QObject::destroyed, popover, [state = m_ipfsState] {
        if (state)
            state->setShowingStatus(false);
    });
    // The size must be settled before the move, since the position is worked out from the height:
    // a popup 180 high starts 180 above the bar, and its lower edge meets the bar's upper edge.
    popover->adjustSize();
    popover->move(m_statusBar->mapToGlobal(QPoint(0, -popover->height())));
    m_popover = popover;
    popover->show();
}

void AppSidebarView::showAlert()
{
    // The signal comes for the lowered flag too, for instance when the box below is closed.
    if (!m_store.isShowingAlert())
        return;
    // One turn later, so a title and message set after the flag are in place.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested again because the flag may have been lowered since the call was queued. A box
            // still open is found by its object name, so raising the flag twice shows one box.
            if (!m_store.isShowingAlert() || findChild<QMessageBox *>(u"storeAlert"_s))
                return;
            // A success says so with the information icon; anything else is a failure.
            const bool success = m_store.alertStyle() == Store::VorletStore::AlertStyle::Information;
            auto *box = new QMessageBox(success ? QMessageBox::Information : QMessageBox::Warning, alertWindowTitle(),
                                        m_store.alertTitle(), QMessageBox::NoButton, this);
            box->setObjectName(u"storeAlert"_s);
            box->setInformativeText(m_store.alertMessage());
            box->addButton(Tr::tr("OK"), QMessageBox::RejectRole);
            fitLongWords(box);
            box->setWindowModality(Qt::WindowModal);
            box->setAttribute(Qt::WA_DeleteOnClose);
            // The texts are cleared before the flag is lowered, so nothing that reacts to the flag
            // finds the old ones. The style goes back to Warning, so an alert that sets none reads
            // as a failure and not as the success before it.
            connect(box, &QMessageBox::finished, this, [this] {
                m_store.setAlertTitle({});
                m_store.setAlertMessage({});
                m_store.setAlertStyle(Store::VorletStore::AlertStyle::Warning);
                m_store.setIsShowingAlert(false);
            });
            box->open();
        },
        Qt::QueuedConnection);
}

// Gives a new menu that belongs to `parent`, or null when the index has no site or no row widget;
// the caller has to test for that.
QMenu *AppSidebarView::makeMenu(int index, QWidget *parent)
{
    QListWidgetItem *item = m_list->item(index);
    auto *site = item ? qobject_cast<Model::MyVorletModel *>(item->data(siteRole).value<QObject *>()) : nullptr;
    if (!site)
        return nullptr;
    // One set of actions per row, so a question a menu item opens outlives the menu.
    AppSidebarItemView *view = row(index);
    // The actions are a child of the row widget: they are found again at the next menu and go when
    // the row does. The items themselves are worked out anew by each fill(), so they match the
    // site as it is now.
    auto *actions = view ? view->findChild<AppSidebarItemMenu *>() : nullptr;
    if (!actions && view)
        actions = new AppSidebarItemMenu(site, m_store, m_services, view);
    if (!actions)
        return nullptr;
    auto *menu = new QMenu(parent);
    // Dialogs get the sidebar as their parent and not the menu, which is deleted as soon as it
    // closes.
    actions->fill(menu, this);
    return menu;
}

void AppSidebarView::showMenu(const QPoint &at)
{
    // The position is in the viewport's coordinates, so it is also mapped to the screen through
    // the viewport below. A click beside the rows opens no menu.
    QListWidgetItem *item = m_list->itemAt(at);
    if (!item)
        return;
    QMenu *menu = makeMenu(m_list->row(item), this);
    if (!menu)
        return;
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

} // namespace Vorlet::Views
