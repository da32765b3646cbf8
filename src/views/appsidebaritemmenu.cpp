/*
 * Builds the context menu of one site and carries out what is picked in it. entries() turns the
 * site's present state into plain Entry values, fill() makes menu actions of them, and a triggered
 * action hands its Entry back to run(), which acts through the store, the services or the desktop.
 * The site is held by a guarded pointer, since it can be deleted while a menu or a question is
 * open, so each step tests it before use. Sheets are raised by a queued call on the store, and a
 * failed export or delete is told through the store's alert.
 */
#include "appsidebaritemmenu.h"

#include <views/widgets/desktopopener.h>
#include <views/widgets/openpanel.h>
#include "sharingservicepicker.h"
#include <views/widgets/symbolicons.h>
#include <views/widgets/tr.h>
#include <views/widgets/usertext.h>
#include <views/widgets/warningalert.h>

#include <aggregation/aggregatedposts.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <store/vorletstore.h>

#include <QLoggingCategory>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

static Q_LOGGING_CATEGORY(lcSiteMenu, "VorletAppSidebarItemView")

using Action = AppSidebarItemMenu::Action;

bool AppSidebarItemMenu::isDeveloperMode()
{
    // Only the type of the stored value counts, not what it says: the text "false" turns the mode
    // on as well. A missing key gives an invalid QVariant and leaves it off.
    const QVariant value = QSettings().value(devModeKey);
    return value.isValid() && value.typeId() == QMetaType::QString;
}

AppSidebarItemMenu::AppSidebarItemMenu(Model::MyVorletModel *site, Store::VorletStore &store,
                                       SidebarServices &services, QObject *parent)
    : QObject(parent)
    , m_site(site)
    , m_store(store)
    , m_services(services)
{
}

QList<AppSidebarItemMenu::Entry> AppSidebarItemMenu::entries() const
{
    // With the site gone the list is empty, and fill() then adds nothing to the menu.
    if (!m_site)
        return {};
    const Model::MyVorletModel &site = *m_site;
    // Asked once for the whole list, so the Mint item and the template items further down judge
    // the same folder. Without a folder all of them are left out.
    const std::optional<SiteTemplateFolder> folder = m_services.siteTemplate(site);
    QList<Entry> items;
    const auto add = [&items](Action action, const QString &text, const QString &symbol = {}, bool enabled = true) {
        items.append({action, text, symbol, enabled, {}, {}});
    };
    // A default Entry has the action Separator, which is what fillMenu() tests first to draw a
    // line.
    const auto separator = [&items] { items.append(Entry{}); };
    // While a publish runs, the item keeps its place but is renamed and disabled, so a menu opened
    // then cannot start a second one.
    add(Action::Publish, site.isPublishing() ? Tr::tr("Publishing") : Tr::tr("Publish Site"), {}, !site.isPublishing());
    separator();
    add(Action::SiteSettings, Tr::tr("Site Settings"));
    if (folder && folder->hasSettings)
        add(Action::MintSettings, Tr::tr("Mint Settings"));
    add(Action::CustomCode, Tr::tr("Custom Code"));
    add(Action::Aggregation, Tr::tr("Aggregation"));
    // One entry per source of the site's aggregated posts, its number of posts where a shortcut
    // would sit, right-aligned like a badge.
    const QStringList domains = Aggregation::AggregatedPosts::sourceDomains(site);
    if (!domains.isEmpty()) {
        // The action of a submenu's parent is never run: fillMenu() sees the filled submenu and
        // connects nothing to the parent, and run() passes over it.
        Entry batch{Action::BatchDelete, Tr::tr("Batch Delete"), {}, true, {}, {}};
        for (const QString &domain : domains) {
            // Qt sets the text after a tab in the menu's shortcut column, so a source with 12
            // posts ends in "12" at the right edge. The domain itself travels as the entry's
            // argument, because the label is made for display and cannot serve as the key.
            const QString label = Tr::tr("Posts from ") + UserText::forAction(domain) + u'\t'
                                  + QString::number(Aggregation::AggregatedPosts::postCount(site, domain));
            batch.submenu.append({Action::BatchDeleteFrom, label, {}, true, domain, {}});
        }
        items.append(batch);
    }
    // Posts written and not sent (a send cut off by a quit leaves its draft): opened again in
    // the writer from here.
    const QList<SiteDraft> drafts = m_services.siteDrafts(site);
    if (!drafts.isEmpty()) {
        Entry list{Action::Drafts, Tr::tr("Drafts"), {}, true, {}, {}};
        // As with the domains, the draft's id goes along as the argument; the label is only what
        // the user reads.
        for (const SiteDraft &draft : drafts)
            list.submenu.append({Action::OpenDraft, UserText::forAction(draft.label), {}, true, draft.id, {}});
        items.append(list);
    }
    separator();
    // Rebuilding needs developer mode alone. The template items also need a template folder, and
    // the terminal and editor items a program that findProgram() finds, so what is shown differs
    // from machine to machine.
    if (isDeveloperMode()) {
        add(Action::Rebuild, Tr::tr("Rebuild Site"), u"goforward"_s);
        // No web-server program of that kind exists here, so the item that opens the public
        // folder in one is never offered.
        if (folder) {
            add(Action::RevealTemplate, Tr::tr("Show Template in Folder"), u"folder"_s);
            if (!m_services.findProgram(u"x-terminal-emulator"_s).isEmpty())
                add(Action::OpenTemplateInTerminal, Tr::tr("Open Template in Terminal"), u"terminal.fill"_s);
            if (!m_services.findProgram(u"code"_s).isEmpty())
                add(Action::OpenTemplateInEditor, Tr::tr("Open Template in VSCode"),
                    u"chevron.left.slash.chevron.right"_s);
        }
        separator();
    }
    add(Action::CopyShareableLink, Tr::tr("Copy Shareable Link"));
    add(Action::OpenShareableLink, Tr::tr("Open Shareable Link in Browser"));
    add(Action::ShowIPNSAndCID, Tr::tr("Show IPNS and CID"));
    add(Action::TestInBrowser, Tr::tr("Test Site in Browser"));
    separator();
    add(Action::Export, Tr::tr("Export Site"));
    separator();
    add(Action::Delete, Tr::tr("Delete Site"));
    return items;
}

// Adds the entries in order and calls itself for each submenu. A parent with a submenu is tested
// before the plain case, so it opens its children and has no click of its own. `dialogParent` is
// kept as a bare pointer in each connection and must therefore live as long as the menu can be
// clicked.
static void fillMenu(QMenu *menu, const QList<AppSidebarItemMenu::Entry> &entries, AppSidebarItemMenu *owner,
                     QWidget *dialogParent)
{
    for (const AppSidebarItemMenu::Entry &entry : entries) {
        if (entry.action == Action::Separator) {
            menu->addSeparator();
        } else if (!entry.submenu.isEmpty()) {
            fillMenu(menu->addMenu(entry.text), entry.submenu, owner, dialogParent);
        } else {
            QAction *action = menu->addAction(entry.text);
            if (!entry.symbol.isEmpty())
                action->setIcon(SymbolIcons::icon(entry.symbol));
            action->setEnabled(entry.enabled);
            // The entry is captured by value, because the list made by entries() is a temporary
            // that is gone by the time the user clicks. With `owner` as the context, Qt cuts the
            // connection when the owner is deleted, so the pointer is not used after that.
            QObject::connect(action, &QAction::triggered, owner, [owner, entry, dialogParent] {
                owner->run(entry, dialogParent);
            });
        }
    }
}

void AppSidebarItemMenu::fill(QMenu *menu, QWidget *dialogParent)
{
    fillMenu(menu, entries(), this, dialogParent);
}

// Selects the site and then raises one of the store's sheet flags, given as a pointer to its
// setter. The order matters: the sidebar takes a sheet's site from the store's selected view when
// the sheet opens, so raising the flag first would show the settings of whichever site was
// selected before.
void AppSidebarItemMenu::openSheet(void (Store::VorletStore::*raise)(bool))
{
    QPointer<Model::MyVorletModel> site = m_site;
    Store::VorletStore *store = &m_store;
    // The call runs once control is back in the event loop. The store is its context and `this` is
    // not captured, so the sheet still opens if this object has gone by then, and the call is
    // dropped if the store has.
    QMetaObject::invokeMethod(
        &m_store,
        [store, site, raise] {
            if (!site)
                return;
            store->setSelectedView(Store::VorletDetailViewType::myVorlet(site));
            (store->*raise)(true);
        },
        Qt::QueuedConnection);
}

// Folder and program are looked up again at the click, since either may have changed after the
// menu was built; if one is missing, nothing is started. The terminal gets no argument and just
// starts in the folder, while the editor gets the folder both as its argument and as its working
// folder.
void AppSidebarItemMenu::openTemplateWith(const QString &program, bool folderAsArgument)
{
    const std::optional<SiteTemplateFolder> folder = m_site ? m_services.siteTemplate(*m_site) : std::nullopt;
    if (!folder || folder->path.isEmpty())
        return;
    const QString path = m_services.findProgram(program);
    if (path.isEmpty())
        return;
    // The folder goes as one argument (or the working folder), never through a shell: the
    // names of installed templates are not ours to trust.
    m_services.startProgram(path, folderAsArgument ? QStringList{folder->path} : QStringList(), folder->path);
}

// The backup carries the site's private key as it is, so whoever holds a copy can publish
// under the site's name: said where the user picks the place for it.
static QString exportKeyNote()
{
    return Tr::tr("The backup holds the site's private key unencrypted (in \"vorlet.key\"). Anyone "
                  "with a copy can publish under the site's name: keep it somewhere only you can read.");
}

void AppSidebarItemMenu::run(const Entry &entry, QWidget *dialogParent)
{
    // The site can be deleted while the menu is open, and the cases below dereference it without a
    // further test.
    if (!m_site)
        return;
    switch (entry.action) {
    // Separators and submenu parents have nothing to run. Naming them instead of writing a default
    // lets a compiler that warns about unhandled enum values point out a new Action that is
    // forgotten here.
    case Action::Separator:
    case Action::BatchDelete:
    case Action::Drafts:
        break;
    case Action::OpenDraft:
        m_services.openDraft(*m_site, entry.argument);
        break;
    case Action::Publish:
        // Silent as the menu is: a failure shows on the site's row, a node not online makes it wait.
        m_store.finishSiteAction(u"Publishing "_s + m_site->name(), m_site, m_store.publishSite(m_site));
        break;
    case Action::SiteSettings:
        openSheet(&Store::VorletStore::setIsEditingVorlet);
        break;
    case Action::MintSettings:
        openSheet(&Store::VorletStore::setIsConfiguringMint);
        break;
    case Action::CustomCode:
        openSheet(&Store::VorletStore::setIsEditingVorletCustomCode);
        break;
    case Action::Aggregation:
        openSheet(&Store::VorletStore::setIsConfiguringAggregation);
        break;
    case Action::ShowIPNSAndCID:
        openSheet(&Store::VorletStore::setIsShowingVorletIPNS);
        break;
    case Action::BatchDeleteFrom:
        m_services.batchDeleteFrom(m_site, entry.argument);
        break;
    case Action::Rebuild:
        m_store.finishSiteAction(u"Rebuilding "_s + m_site->name(), m_site, m_services.rebuild(m_site));
        break;
    case Action::RevealTemplate:
        // Looked up again for the click; if the template has no folder any more, the item does
        // nothing.
        if (const std::optional<SiteTemplateFolder> folder = m_services.siteTemplate(*m_site))
            DesktopOpener::open(QUrl::fromLocalFile(folder->path));
        break;
    case Action::OpenTemplateInTerminal:
        openTemplateWith(u"x-terminal-emulator"_s, false);
        break;
    case Action::OpenTemplateInEditor:
        openTemplateWith(u"code"_s, true);
        break;
    case Action::CopyShareableLink:
        // A site without a browser address has nothing to copy, and what was copied before is left
        // alone.
        if (const std::optional<QUrl> link = m_site->browserURL())
            SharingServicePicker::copyLink({QVariant(*link)});
        break;
    case Action::OpenShareableLink:
        if (const std::optional<QUrl> link = m_site->browserURL())
            DesktopOpener::open(*link);
        break;
    case Action::TestInBrowser: {
        const QString gateway = m_services.gateway();
        // Strict parsing makes a malformed gateway give an invalid address instead of a mended
        // one. The empty gateway needs its own test, because "/ipns/" and a name on their own
        // still parse as a valid relative URL.
        const QUrl url(gateway + u"/ipns/"_s + m_site->record().ipns, QUrl::StrictMode);
        if (url.isValid() && !gateway.isEmpty())
            DesktopOpener::open(url);
        break;
    }
    case Action::Export: {
        OpenPanelRequest request;
        request.message = Tr::tr("Choose Export Location");
        request.prompt = Tr::tr("Choose");
        request.folders = true;
        request.note = exportKeyNote();
        // An empty answer means that no folder was chosen, and nothing is exported. exportTo()
        // tests the site once more, as it may have gone while the panel was open.
        const QStringList chosen = OpenPanel::run(dialogParent, request);
        if (!chosen.isEmpty())
            exportTo(chosen.constFirst());
        break;
    }
    case Action::Delete: {
        // The question does not block: run() returns as soon as the box is open, and the answer
        // arrives later through finished(). So the box lives on the heap and deletes itself when
        // closed.
        auto *box = new QMessageBox(QMessageBox::Warning, alertWindowTitle(),
                                    Tr::tr("Are you sure you want to delete %1? This action cannot be undone.")
                                        .arg(m_site->name()),
                                    QMessageBox::NoButton, dialogParent);
        box->setObjectName(u"deleteSiteConfirmation"_s);
        QPushButton *remove = box->addButton(Tr::tr("Delete"), QMessageBox::DestructiveRole);
        // Return keeps the site: a destructive answer is never the default.
        QPushButton *keep = box->addButton(QMessageBox::Cancel);
        box->setDefaultButton(keep);
        // Escape and closing the window count as this button too, so only a click on Delete
        // removes the site.
        box->setEscapeButton(keep);
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The box belongs to `dialogParent` and can outlive this object, hence the guard. The
        // clicked button is compared because the result code of an added button is not one of the
        // standard button values.
        QPointer<AppSidebarItemMenu> self = this;
        connect(box, &QMessageBox::finished, box, [self, box, remove] {
            if (self && box->clickedButton() == remove)
                self->deleteSite();
        });
        box->open();
        break;
    }
    }
}

// While the site exists this ends in an alert either way. On success it names the saved path; on
// failure the log gets the detail, and the alert tells a backup that is already there apart from
// every other error.
void AppSidebarItemMenu::exportTo(const QString &folder)
{
    if (!m_site)
        return;
    const Result<QString> exported = m_services.exportBackup(*m_site, folder);
    if (exported) {
        // The file viewer may show it, or may not be there at all: the user is told where it is.
        m_store.showAlert(Tr::tr("Site Exported"),
                          Tr::tr("The site was saved as %1.").arg(QDir::toNativeSeparators(*exported)),
                          Store::VorletStore::AlertStyle::Information);
        return;
    }
    qCWarning(lcSiteMenu).noquote() << "export failed:" << exported.error().detail;
    const bool exists = exported.error().kind == VorletError::FileExistsError;
    m_store.showAlert(Tr::tr("Failed to Export Site"),
                      exists ? Tr::tr("There is already an exported Site in the destination. We do not recommend "
                                      "override your backup. Please choose another destination, or rename your "
                                      "previous backup.")
                             : Tr::tr("Please try again."));
}

// The order is what keeps list and disk in step: the folders go first, then the selection, then
// the list entry, and the model last. If the first step fails, the rest is not touched and the
// site stays listed and selected.
void AppSidebarItemMenu::deleteSite()
{
    if (!m_site)
        return;
    QPointer<Model::MyVorletModel> site = m_site;
    const Result<> removed = m_services.deleteSite(*site);
    if (!removed) {
        // Kept in the list: its folders are (at least partly) still there and load again.
        qCWarning(lcSiteMenu).noquote() << "delete failed:" << removed.error().detail;
        m_store.showAlert(Tr::tr("Failed to Delete Site"), removed.error().message);
        return;
    }
    // The selection is dropped before the list changes, so the store does not go on pointing at a
    // site that is about to be deleted. A selection of another kind or of another site stays.
    const std::optional<Store::VorletDetailViewType> &selected = m_store.selectedView();
    if (selected && selected->kind() == Store::VorletDetailViewType::Kind::myVorlet && selected->myVorletSite()
        && selected->myVorletSite()->equals(*site))
        m_store.setSelectedView(std::nullopt);
    const QUuid id = site->id();
    // Models taken off the list are gathered here and deleted only after changeMyVorlets() has
    // returned. deleteLater() waits for the event loop as well, so code still on the stack can
    // finish with them.
    QList<Model::MyVorletModel *> removedSites;
    m_store.changeMyVorlets([id, &removedSites](QList<Model::MyVorletModel *> &sites) {
        // erase() already returns the next position, so the iterator is moved on only when nothing
        // was removed. The loop runs to the end and takes out every entry with this id.
        for (auto it = sites.begin(); it != sites.end();) {
            if ((*it)->id() == id) {
                removedSites.append(*it);
                it = sites.erase(it);
            } else {
                ++it;
            }
        }
    });
    // The store's sites are its children; one taken off the list is ours to delete.
    for (Model::MyVorletModel *gone : removedSites)
        gone->deleteLater();
}

} // namespace Vorlet::Views
