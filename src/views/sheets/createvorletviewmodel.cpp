/*
 * Holds the new-site form's state and runs the creation as a coroutine. create() hands copies of
 * the fields and services to runCreation(), which makes the site, lists and selects it, saves it
 * and renders it. Store, sheet and site can each go away during a wait, so the coroutine watches
 * them through guarded pointers. When saving or rendering fails, withdrawSite() undoes the
 * listing; each outcome reports through one closing step that shows any error and closes the sheet
 * if it still exists.
 */
#include "createvorletviewmodel.h"

#include <views/widgets/tr.h>

#include <model/myvorletmodel.h>
#include <store/vorletdetailviewtype.h>
#include <store/vorletstore.h>

#include <QTimer>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

using Store::VorletStore;

// The starting template depends on the edition; where the sheet offers no choice, create() uses
// this name unless setTemplateName() is called.
CreateVorletViewModel::CreateVorletViewModel(VorletStore &store, SiteSheetServices services, QObject *parent)
    : QObject(parent)
    , m_store(&store)
    , m_services(std::move(services))
    , m_templateName(VorletStore::isTindrelEdition() ? u"Tindrel"_s : u"Plain"_s)
{
}

QString CreateVorletViewModel::title()
{
    return Tr::tr("New Site");
}

bool CreateVorletViewModel::offersTemplates()
{
    return !VorletStore::isTindrelEdition();
}

std::optional<QString> CreateVorletViewModel::templateProblem(const QString &name) const
{
    // The check is optional: without it no template counts as having a problem.
    return m_services.templateProblem ? m_services.templateProblem(name) : std::nullopt;
}

QStringList CreateVorletViewModel::templateNames() const
{
    return m_services.templateNames();
}

QString CreateVorletViewModel::nameProblem() const
{
    // An untouched or emptied field gets no message, though Create is disabled then as well; three
    // spaces do get one.
    if (m_name.isEmpty() || !m_name.trimmed().isEmpty())
        return {};
    return Tr::tr("A site's name needs a letter, a digit or a sign besides spaces.");
}

void CreateVorletViewModel::setName(const QString &name)
{
    // An unchanged value sends no signal, which spares the view a needless refresh.
    if (name == m_name)
        return;
    m_name = name;
    Q_EMIT changed();
}

void CreateVorletViewModel::setAbout(const QString &about)
{
    if (about == m_about)
        return;
    m_about = about;
    Q_EMIT changed();
}

void CreateVorletViewModel::setTemplateName(const QString &name)
{
    if (name == m_templateName)
        return;
    m_templateName = name;
    Q_EMIT changed();
}

// Takes a site that could not be saved out of the list and the selection again, and removes its
// key and folders, so no half-made site stays behind that vanishes at the next start.
static void withdrawSite(VorletStore &store, const SiteSheetServices &services, Model::MyVorletModel *site)
{
    // The selection goes first, then the list entry, and only then the site itself, so the store
    // never points at a site that is being removed.
    const std::optional<Store::VorletDetailViewType> &selected = store.selectedView();
    if (selected && selected->myVorletSite() == site)
        store.setSelectedView(std::nullopt);
    store.changeMyVorlets([site](QList<Model::MyVorletModel *> &sites) { sites.removeAll(site); });
    (void)services.deleteSite(*site);
    // Deleted from the event loop, so handlers still running for the changes above can finish with
    // the object.
    site->deleteLater();
}

// The creation's steps in their order; runs on to its end when the sheet has closed. A creation
// that fails leaves no site behind and says why in the store's alert.
static QCoro::Task<> runCreation(QPointer<VorletStore> store, SiteSheetServices services, QString name,
                                 QString about, QString templateName, QPointer<CreateVorletViewModel> sheet)
{
    // The references are to the coroutine's own parameters, which live as long as it does. Both
    // pointers are checked, as the store or the sheet may have gone during a wait.
    const auto end = [&store, &sheet](const std::optional<Error> &failure) {
        if (failure && store)
            store->showAlert(CreateVorletViewModel::failureTitle, CreateVorletViewModel::failureMessage(*failure));
        if (sheet)
            sheet->creationEnded();
    };
    const Result<Model::MyVorletModel *> created =
        co_await services.createSite(std::move(name), std::move(about), std::move(templateName));
    // A site made after the store has gone was never listed and has no owner, so it is deleted
    // here.
    if (!created || !store) {
        if (created)
            delete *created;
        end(created ? Error{ErrorCode::Cancelled, Tr::tr("The application is closing."), {}} : created.error());
        co_return;
    }
    Model::MyVorletModel *site = *created;
    store->changeMyVorlets([site](QList<Model::MyVorletModel *> &sites) { sites.prepend(site); });
    // The order is saved on the next turn of the event loop, with the store as context: if the
    // store is destroyed first, the call is dropped.
    QTimer::singleShot(0, store, [store] {
        if (store)
            store->saveMyVorletsOrder();
    });
    store->setSelectedView(Store::VorletDetailViewType::myVorlet(site));
    if (const Result<> saved = services.saveSite(*site); !saved) {
        withdrawSite(*store, services, site);
        end(saved.error());
        co_return;
    }
    // The site can be deleted while it renders. This pointer then turns null, and it is checked
    // before the result because withdrawSite() would touch the site.
    const QPointer<Model::MyVorletModel> guarded(site);
    const Result<> rendered = co_await services.renderSite(site);
    if (!guarded) {
        end(Error{ErrorCode::Cancelled, Tr::tr("The site went away while it was made."), {}});
        co_return;
    }
    if (!rendered) {
        if (store)
            withdrawSite(*store, services, site);
        end(rendered.error());
        co_return;
    }
    end(std::nullopt);
}

QString CreateVorletViewModel::failureMessage(const Error &error)
{
    return error.message.isEmpty() ? Tr::tr("The site could not be made.") : error.message;
}

void CreateVorletViewModel::create()
{
    if (!canCreate() || !m_store)
        return;
    // Set before the coroutine starts: it runs at once up to its first real wait and may even end,
    // and so clear the flag, before this method returns.
    m_creating = true;
    Q_EMIT changed();
    runCreation(m_store, m_services, m_name.trimmed(), m_about, m_templateName, QPointer<CreateVorletViewModel>(this));
}

// Closes the sheet without stopping a creation under way; that one goes on with its own copies.
void CreateVorletViewModel::cancel()
{
    m_creating = false;
    Q_EMIT changed();
    Q_EMIT dismissRequested();
}

void CreateVorletViewModel::creationEnded()
{
    m_creating = false;
    Q_EMIT changed();
    Q_EMIT dismissRequested();
}

} // namespace Vorlet::Views
