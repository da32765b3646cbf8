/*
 * Lists the store's own and followed sites and turns the store's flags into sheets and message
 * boxes. The store holds the state: a click writes the selected view there, and the store's change
 * signals rebuild the whole list from it. Rows carry a kind and an index instead of a site
 * pointer, so they are checked against the current lists before use. A flag raised in the store
 * opens its window, and closing one of the message boxes made here lowers the flag again.
 */
#include "plainsidebar.h"

#include "flagsheet.h"
#include "shellservices.h"
#include "tr.h"

#include <aggregation/aggregationservices.h>
#include <model/myvorletmodel.h>
#include <store/followedvorlet.h>
#include <store/vorletstore.h>
#include <views/apppalette.h>
#include <views/batchdeletemenu.h>
#include <views/myvorletlabelview.h>

#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

constexpr int kindRole = Qt::UserRole + 1; // 0 own, 1 followed
// The position within the list of its own kind, not the row number. With three own sites the first
// followed site is in row 5, after two headings, but has index 0.
constexpr int indexRole = Qt::UserRole + 2;

// The store and the services are kept by reference and must outlive the sidebar. The services'
// makers must be filled in before this runs, because they are copied or tested for emptiness here;
// one set later would not be noticed.
PlainSidebar::PlainSidebar(Store::VorletStore &store, ShellServices &services, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_services(services)
    , m_list(new QListWidget(this))
{
    setMinimumWidth(200);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 10, 8, 8);
    layout->addWidget(m_list);
    m_empty = new QLabel(Tr::tr("Your sites will be listed here."), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    QPalette hint = m_empty->palette();
    hint.setColor(QPalette::WindowText, Views::AppPalette::secondaryText());
    m_empty->setPalette(hint);
    layout->addWidget(m_empty, 1);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(24, 24));
    m_list->setSpacing(1);
    m_list->setStyleSheet(u"QListWidget::item { padding: 4px 6px; border-radius: 6px; }"
                          "QListWidget::item:selected { background: palette(highlight);"
                          " color: palette(highlighted-text); }"_s);
    // Without this policy the list does not emit customContextMenuRequested, and showMenu() would
    // not run.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    QPalette palette = m_list->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    m_list->setPalette(palette);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &PlainSidebar::selectionToStore);
    connect(m_list, &QListWidget::customContextMenuRequested, this, &PlainSidebar::showMenu);
    connect(&store, &Store::VorletStore::myVorletsChanged, this, &PlainSidebar::reload);
    connect(&store, &Store::VorletStore::followingVorletsChanged, this, &PlainSidebar::reload);
    // Also rebuilds when the selection was changed elsewhere, so the highlighted row follows the
    // store.
    connect(&store, &Store::VorletStore::selectedViewChanged, this, &PlainSidebar::reload);
    connect(&store, &Store::VorletStore::isShowingAlertChanged, this, &PlainSidebar::showAlert);
    bindSheet(&Store::VorletStore::isCreatingVorlet, &Store::VorletStore::setIsCreatingVorlet,
              &Store::VorletStore::isCreatingVorletChanged, services.makeCreateVorlet);
    // The maker needs a site, so it is wrapped in a function that looks up the selected own site
    // when it is called and gives null if there is none. The wrapper itself would never count as
    // empty, so a missing maker is passed on as an empty function to reach the "Not in This
    // Version" message.
    bindSheet(&Store::VorletStore::isShowingVorletInfo, &Store::VorletStore::setIsShowingVorletInfo,
              &Store::VorletStore::isShowingVorletInfoChanged,
              services.makeVorletInfo ? std::function<QWidget *()>([this]() -> QWidget * {
                  const auto &view = m_store.selectedView();
                  Model::MyVorletModel *site = view && view->kind() == Store::VorletDetailViewType::Kind::myVorlet
                                                   ? view->myVorletSite()
                                                   : nullptr;
                  return site ? m_services.makeVorletInfo(site) : nullptr;
              })
                                      : std::function<QWidget *()>());
    bindSheet(&Store::VorletStore::isQuickSharing, &Store::VorletStore::setIsQuickSharing,
              &Store::VorletStore::isQuickSharingChanged, services.makeQuickShare);
    reload();
}

// The getter, setter and signal must belong to the same flag: the signal tells that it changed,
// the getter whether it was raised, and the setter lowers it.
void PlainSidebar::bindSheet(bool (Store::VorletStore::*get)() const, void (Store::VorletStore::*set)(bool),
                             void (Store::VorletStore::*changed)(), std::function<QWidget *()> make)
{
    Store::VorletStore *store = &m_store;
    if (make) {
        new FlagSheet(this, store, changed,
                      {[store, get] { return (store->*get)(); }, [store, set](bool v) { (store->*set)(v); },
                       std::move(make)});
        return;
    }
    connect(store, changed, this, [this, store, get, set] {
        // The signal comes for lowering too, also for the lowering done when the box below is
        // closed; only a raised flag opens a box.
        if (!(store->*get)())
            return;
        // Queued, so the box opens after the code that raised the flag has returned to the event
        // loop.
        QMetaObject::invokeMethod(
            this,
            [this, store, set] {
                auto *box = new QMessageBox(QMessageBox::Information, Tr::tr("Not in This Version"),
                                            Tr::tr("This version of the program cannot do that yet."),
                                            QMessageBox::NoButton, window());
                box->addButton(Tr::tr("OK"), QMessageBox::AcceptRole);
                box->setWindowModality(Qt::WindowModal);
                box->setAttribute(Qt::WA_DeleteOnClose);
                // finished comes for Escape and the close button as well as for OK, so the flag
                // does not stay raised after any of them.
                connect(box, &QMessageBox::finished, this, [store, set] { (store->*set)(false); });
                // open() returns at once, which is why the box lives on the heap and deletes
                // itself on closing.
                box->open();
            },
            Qt::QueuedConnection);
    });
}

// Rebuilds every row instead of patching the list, so all item pointers and stored indexes from
// before are void afterwards.
void PlainSidebar::reload()
{
    // Clearing the list and selecting a row below can both emit itemSelectionChanged. The flag
    // makes selectionToStore() ignore that, or a rebuild would write a selection back to the
    // store.
    m_reloading = true;
    m_list->clear();
    const auto heading = [this](const QString &text) {
        auto *item = new QListWidgetItem(text, m_list);
        // A heading without flags cannot be selected, so it does not reach selectionToStore().
        item->setFlags(Qt::NoItemFlags);
        QFont font = m_list->font();
        font.setBold(true);
        // A list font of 10 points gives headings of 8.5.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        item->setFont(font);
        item->setForeground(Views::AppPalette::secondaryText());
        item->setSizeHint(QSize(0, 26));
    };
    const std::optional<Store::VorletDetailViewType> &selected = m_store.selectedView();
    if (!m_store.myVorlets().isEmpty())
        heading(Tr::tr("My Sites"));
    for (int i = 0; i < m_store.myVorlets().size(); ++i) {
        Model::MyVorletModel *site = m_store.myVorlets().at(i);
        auto *item = new QListWidgetItem(site->name(), m_list);
        // Drawn at the list's icon size of 24 and for the screen's pixel ratio, so it stays sharp
        // on scaled displays.
        item->setIcon(QIcon(Views::MyVorletLabelView::avatarPixmap(*site, 24, devicePixelRatioF())));
        item->setData(kindRole, 0);
        item->setData(indexRole, i);
        // Compared by pointer and not by position, so the selected site stays highlighted when the
        // order of the list changes.
        if (selected && selected->kind() == Store::VorletDetailViewType::Kind::myVorlet
            && selected->myVorletSite() == site)
            item->setSelected(true);
    }
    if (!m_store.followingVorlets().isEmpty())
        heading(Tr::tr("Following"));
    for (int i = 0; i < m_store.followingVorlets().size(); ++i) {
        Store::FollowedVorlet *site = m_store.followingVorlets().at(i);
        auto *item = new QListWidgetItem(site->name(), m_list);
        item->setData(kindRole, 1);
        item->setData(indexRole, i);
        if (selected && selected->kind() == Store::VorletDetailViewType::Kind::followingVorlet
            && selected->followingVorletSite() == site)
            item->setSelected(true);
    }
    // Lowered only after the last setSelected(); if it stayed raised, the user's clicks would be
    // ignored.
    m_reloading = false;
    const bool empty = m_store.myVorlets().isEmpty() && m_store.followingVorlets().isEmpty();
    // The list and the hint share the layout, and exactly one of them is visible.
    m_list->setVisible(!empty);
    m_empty->setVisible(empty);
}

void PlainSidebar::selectionToStore()
{
    if (m_reloading)
        return;
    const QList<QListWidgetItem *> items = m_list->selectedItems();
    // A cleared selection leaves the store's view as it was.
    if (items.isEmpty())
        return;
    // Index and kind are read before the store is told, because the change of view may call
    // reload() and delete this item.
    const int index = items.constFirst()->data(indexRole).toInt();
    if (items.constFirst()->data(kindRole).toInt() == 0) {
        if (index < m_store.myVorlets().size())
            m_store.setSelectedView(Store::VorletDetailViewType::myVorlet(m_store.myVorlets().at(index)));
    } else if (index < m_store.followingVorlets().size()) {
        m_store.setSelectedView(Store::VorletDetailViewType::followingVorlet(m_store.followingVorlets().at(index)));
    }
}

void PlainSidebar::showMenu(const QPoint &at)
{
    QListWidgetItem *item = m_list->itemAt(at);
    if (!item || item->data(kindRole).toInt() != 0)
        return;
    const int index = item->data(indexRole).toInt();
    if (index >= m_store.myVorlets().size())
        return;
    // The menu runs its own event loop, in which the site may be deleted. The guarded pointer
    // turns null then, and its copy in the lambda below does too.
    QPointer<Model::MyVorletModel> site = m_store.myVorlets().at(index);
    QMenu menu(this);
    // Makes the site the selected view before an action raises its flag, since the row under the
    // pointer need not be the selected one. False means that the site is gone, and the flag stays
    // down.
    const auto select = [this, site] {
        if (site)
            m_store.setSelectedView(Store::VorletDetailViewType::myVorlet(site));
        return site != nullptr;
    };
    menu.addAction(Tr::tr("Mint Settings"), this, [this, select] {
        if (select())
            m_store.setIsConfiguringMint(true);
    });
    menu.addAction(Tr::tr("Aggregation"), this, [this, select] {
        if (select())
            m_store.setIsConfiguringAggregation(true);
    });
    Views::addBatchDeleteMenu(menu, site, Aggregation::AggregationServices::defaults(m_store));
    menu.addSeparator();
    menu.addAction(Tr::tr("Show IPNS and CID"), this, [this, select] {
        if (select())
            m_store.setIsShowingVorletIPNS(true);
    });
    // The position is relative to the viewport, as itemAt() above expects, so it is mapped to the
    // screen from there. The call blocks until the menu closes, which keeps the menu on the stack
    // alive long enough.
    menu.exec(m_list->viewport()->mapToGlobal(at));
}

void PlainSidebar::showAlert()
{
    if (!m_store.isShowingAlert())
        return;
    // One event-loop turn later, so the title and message set after the flag are in place.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag may have been lowered again during that turn; no box is shown then.
            if (!m_store.isShowingAlert())
                return;
            auto *box = new QMessageBox(QMessageBox::Warning, m_store.alertTitle(), m_store.alertTitle(),
                                        QMessageBox::NoButton, window());
            box->setInformativeText(m_store.alertMessage());
            box->addButton(Tr::tr("OK"), QMessageBox::RejectRole);
            box->setWindowModality(Qt::WindowModal);
            box->setAttribute(Qt::WA_DeleteOnClose);
            connect(box, &QMessageBox::finished, this, [this] {
                // Texts are emptied before the flag goes down, so listeners to the flag find no
                // old alert. Lowering it calls showAlert() once more, which returns at its first
                // check.
                m_store.setAlertTitle({});
                m_store.setAlertMessage({});
                m_store.setIsShowingAlert(false);
            });
            box->open();
        },
        Qt::QueuedConnection);
}

} // namespace Vorlet::App
