/*
 * Builds a post's context menu as plain data, turns it into Qt actions and carries out the chosen
 * one. entries() computes the items from the post's present state, fill() passes them to
 * fillMenu(), and a triggered action comes back through run() with a copy of its entry. Pinning
 * and deleting go on after the menu has closed: they run as coroutines that copy what they need up
 * front, and the store's finishSiteAction() receives their task. The post may be destroyed at any
 * moment, so it is held by a QPointer and tested before use.
 */
#include "myarticlegridmenu.h"

#include <views/widgets/desktopopener.h>
#include "sharingservicepicker.h"
#include <views/widgets/tr.h>
#include <views/widgets/usertext.h>
#include <views/widgets/warningalert.h>

#include <model/ipfsgateway.h>
#include <model/myarticlemodel.h>
#include <model/myvorletmodel.h>
#include <publish/lifecycle/myarticlelifecycle.h>
#include <sitebuild/buildproblems.h>
#include <store/vorletstore.h>

#include <QDir>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace Vorlet::Views {

static Q_LOGGING_CATEGORY(lcGridMenu, "VorletMyArticleGridView")

using Action = MyArticleGridMenu::Action;

// The post is watched, not owned. The store and the services are kept as references, so both must
// outlive this object.
MyArticleGridMenu::MyArticleGridMenu(Model::MyArticleModel *article, Store::VorletStore &store,
                                     SidebarServices &services, QObject *parent)
    : QObject(parent)
    , m_article(article)
    , m_store(store)
    , m_services(services)
{
}

// Computed afresh on each call, so the pin item and the IPFS items match the post's fields at that
// moment. A post that is gone gives an empty list.
QList<MyArticleGridMenu::Entry> MyArticleGridMenu::entries() const
{
    if (!m_article)
        return {};
    const Model::MyArticleModel &article = *m_article;
    QList<Entry> items;
    const auto add = [&items](Action action, const QString &text) { items.append({action, text, {}, {}}); };
    add(Action::Edit, Tr::tr("Edit Post"));
    if (article.fields().pinned)
        add(Action::Unpin, Tr::tr("Unpin Post"));
    else
        add(Action::Pin, Tr::tr("Pin Post"));
    add(Action::Settings, Tr::tr("Settings"));
    // A default Entry carries the Separator action, which fillMenu() turns into a dividing line.
    items.append(Entry{});
    const std::optional<Model::StringMap> &cids = article.fields().cids;
    const QString gateway = m_services.gateway();
    // CIDs are looked up by attachment name. With attachments a.png and b.png and a CID for a.png
    // alone, one IPFS item is added and b.png is skipped.
    if (article.article().attachments && cids && !cids->isEmpty()) {
        for (const QString &name : *article.article().attachments) {
            const auto cid = cids->constFind(name);
            if (cid == cids->constEnd())
                continue;
            const QUrl url(gateway + u"/ipfs/"_s + *cid, QUrl::StrictMode);
            // The empty gateway needs a test of its own: a path without a host still counts as a
            // valid relative URL.
            if (url.isValid() && !gateway.isEmpty())
                items.append({Action::ViewOnIPFS, Tr::tr("View “%1” on IPFS").arg(UserText::forAction(name)), url, {}});
        }
    }
    add(Action::CopyShareableLink, Tr::tr("Copy Shareable Link"));
    add(Action::OpenShareableLink, Tr::tr("Open Shareable Link in Browser"));
    add(Action::TestInBrowser, Tr::tr("Test Post in Browser"));
    items.append(Entry{});
    add(Action::Share, Tr::tr("Share"));
    items.append(Entry{});
    if (Store::VorletStore::isTindrelEdition()) {
        Entry exportPost{Action::ExportPost, Tr::tr("Export Post"), {}, {}};
        // A filled submenu makes fillMenu() build a nested menu, so the parent entry itself does
        // not become a clickable action.
        exportPost.submenu.append({Action::SaveAsPostDataFile, Tr::tr("Save as Post Data File"), {}, {}});
        items.append(exportPost);
    }
    add(Action::Delete, Tr::tr("Delete Post"));
    return items;
}

// Calls itself for a submenu, so entries may nest deeper than the one level entries() makes.
static void fillMenu(QMenu *menu, const QList<MyArticleGridMenu::Entry> &entries, MyArticleGridMenu *owner,
                     QWidget *anchor)
{
    for (const MyArticleGridMenu::Entry &entry : entries) {
        if (entry.action == Action::Separator) {
            menu->addSeparator();
        } else if (!entry.submenu.isEmpty()) {
            fillMenu(menu->addMenu(entry.text), entry.submenu, owner, anchor);
        } else {
            QAction *action = menu->addAction(entry.text);
            // The owner is the connection's context, so the connection ends with it and the lambda
            // cannot run on a destroyed owner. The entry is captured by value because the list
            // from entries() is a temporary that is gone once fill() returns.
            QObject::connect(action, &QAction::triggered, owner, [owner, entry, anchor] { owner->run(entry, anchor); });
        }
    }
}

void MyArticleGridMenu::fill(QMenu *menu, QWidget *anchor)
{
    fillMenu(menu, entries(), this, anchor);
}

// Falls back to the root of the preferred gateway both when the post is gone and when it has no
// browser address, so the share picker gets a link in either case.
QUrl MyArticleGridMenu::shareAddress() const
{
    if (m_article) {
        if (const std::optional<QUrl> url = m_article->browserURL())
            return *url;
    }
    return QUrl(u"https://"_s + Model::IPFSGateways::domain(Model::IPFSGateways::preferredGateway()) + u'/');
}

// Works from the entry it is given, not from a fresh entries() call, so the post may have changed
// or gone since the menu was filled. If it is gone, nothing happens.
void MyArticleGridMenu::run(const Entry &entry, QWidget *anchor)
{
    if (!m_article)
        return;
    switch (entry.action) {
    case Action::Separator:
    case Action::ExportPost:
        break;
    case Action::Edit: {
        if (const Result<> opened = m_services.editArticle(m_article); !opened)
            m_store.showAlert(Tr::tr("Failed to launch writer"), {});
        break;
    }
    case Action::Pin:
    case Action::Unpin: {
        // A post that could not be saved has its alert; a site that could not be saved or
        // rendered after it shows on the site's row.
        QPointer<Model::MyVorletModel> site = m_article->vorlet();
        // A QCoro task starts running when it is called. By the time finishSiteAction() receives
        // it, setPinned() has already written the post or put its old state back; what can still
        // be pending is the render.
        m_store.finishSiteAction(entry.action == Action::Pin ? u"Pinning a post"_s : u"Unpinning a post"_s, site,
                                 setPinned(entry.action == Action::Pin));
        break;
    }
    case Action::Settings:
        // The flag raised next names no post, so the post has to be made the selected one first.
        m_store.setSelectedArticle(m_article);
        m_store.setIsShowingMyArticleSettings(true);
        break;
    case Action::ViewOnIPFS:
        DesktopOpener::open(entry.url);
        break;
    case Action::CopyShareableLink:
        // Without a browser address nothing is copied and no alert is shown.
        if (const std::optional<QUrl> url = m_article->browserURL())
            SharingServicePicker::copyLink({QVariant(*url)});
        break;
    case Action::OpenShareableLink:
        if (const std::optional<QUrl> url = m_article->browserURL())
            DesktopOpener::open(*url);
        break;
    case Action::TestInBrowser:
        // Takes the address from the local gateway, not the browser URL of the two link actions
        // above, and opens nothing if the post has none.
        if (const std::optional<QUrl> url = m_article->localGatewayURL(m_services.gateway()))
            DesktopOpener::open(*url);
        break;
    case Action::Share:
        SharingServicePicker::show({QVariant(shareAddress())}, anchor);
        break;
    case Action::SaveAsPostDataFile: {
        // The file viewer may show the package, or may not be there at all: the user is told
        // where it went.
        const Result<QString> done = m_services.exportArticle(m_article, anchor);
        // There are three outcomes: an error shows its message, a path tells where the post went,
        // and an empty path shows no alert.
        if (!done)
            m_store.showAlert(Tr::tr("Failed to Export Post"), done.error().message);
        else if (!done->isEmpty())
            m_store.showAlert(Tr::tr("Post Exported"),
                              Tr::tr("The post was saved as %1.").arg(QDir::toNativeSeparators(*done)),
                              Store::VorletStore::AlertStyle::Information);
        break;
    }
    case Action::Delete: {
        const QString question = Tr::tr("Are you sure you want to delete this post?") + u"\n\n"_s
                                 + m_article->title() + u"\n\n"_s + Tr::tr("This action cannot be undone.");
        // Made on the heap because open() does not wait for the answer; WA_DeleteOnClose frees it
        // once it has closed.
        auto *box = new QMessageBox(QMessageBox::Warning, alertWindowTitle(), question, QMessageBox::NoButton, anchor);
        box->setObjectName(u"deletePostConfirmation"_s);
        QPushButton *remove = box->addButton(Tr::tr("Delete"), QMessageBox::DestructiveRole);
        // Return keeps the post: a destructive answer is never the default.
        QPushButton *keep = box->addButton(Tr::tr("Cancel"), QMessageBox::RejectRole);
        box->setDefaultButton(keep);
        // Escape, or closing the box by its window frame, counts as Cancel.
        box->setEscapeButton(keep);
        box->setWindowModality(Qt::WindowModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        // The question outlives the menu; so do the actions it runs.
        setParent(box);
        // The box is now the parent and deletes this object along with itself. The guard covers an
        // object that is gone before the answer arrives.
        QPointer<MyArticleGridMenu> self = this;
        // finished is emitted however the box closes, so the clicked button decides: only Delete
        // goes on to deletePost().
        connect(box, &QMessageBox::finished, box, [self, box, remove] {
            if (self && box->clickedButton() == remove)
                self->deletePost();
        });
        // Returns at once, so run() ends before the user has answered.
        box->open();
        break;
    }
    }
}

// Writes the post first and rolls it back if that fails, then sorts, saves and renders the site.
// An error after the post's write leaves the new pin state in place, because the disk already
// holds it.
QCoro::Task<Result<>> MyArticleGridMenu::setPinned(bool pinned)
{
    // The menu may close while the pages render: the task holds what it needs itself.
    QPointer<Model::MyArticleModel> article = m_article;
    SidebarServices services = m_services;
    // After the co_await no member may be read, since this object can be gone by then; these
    // locals take their place. The store is a plain reference here and has to outlive the task.
    Store::VorletStore &store = m_store;
    QPointer<Model::MyVorletModel> site = article ? article->vorlet() : nullptr;
    const QString failure = pinned ? u"failed to pin article: "_s : u"failed to unpin article: "_s;
    if (!article || !site) {
        qCDebug(lcGridMenu).noquote() << failure + u"the post has lost its site"_s;
        co_return fail(VorletError::InternalError, ErrorCode::Invalid, Tr::tr("The post has lost its site."));
    }
    // Kept for the rollback, so that a post pinned earlier gets its exact old time back.
    const std::optional<QDateTime> before = article->fields().pinned;
    article->update([pinned](Model::MyArticleFields &fields) {
        // The pin is a time, not a flag: pinning a pinned post again renews the time, and
        // unpinning empties the optional.
        fields.pinned = pinned ? std::optional<QDateTime>(QDateTime::currentDateTimeUtc()) : std::nullopt;
    });
    const Result<> saved = services.saveArticle(*article);
    if (!saved) {
        // The disk holds the old state: so does the grid.
        article->update([before](Model::MyArticleFields &fields) { fields.pinned = before; });
        qCDebug(lcGridMenu).noquote() << failure + saved.error().detail;
        store.showAlert(pinned ? Tr::tr("Failed to Pin Post") : Tr::tr("Failed to Unpin Post"),
                          saved.error().message);
        co_return saved;
    }
    site->update([](Model::MyVorletRecord &record) { record.updated = QDateTime::currentDateTimeUtc(); });
    // The sort works on a local list, so the new order takes effect only through setArticles().
    QList<Model::MyArticleModel *> articles = site->articles().value_or(QList<Model::MyArticleModel *>());
    Publish::sortMyArticles(articles);
    site->setArticles(articles);
    if (const Result<> done = services.saveSite(*site); !done) {
        qCDebug(lcGridMenu).noquote() << failure + done.error().detail;
        co_return done;
    }
    // No temporaries in a co_await expression: g++ 12 destroys them twice.
    QCoro::Task<Result<>> rendering = services.renderSite(site);
    if (const Result<> rendered = co_await std::move(rendering); !rendered) {
        qCDebug(lcGridMenu).noquote() << failure + rendered.error().detail;
        co_return rendered;
    }
    // Both guards are tested again because the post or the site may have been destroyed while the
    // render was suspended.
    if (article && site) {
        store.setSelectedArticle(article);
        store.refreshSelectedArticles();
    }
    co_return {};
}

// After a delete: the site's record, its pages, then its publish. The publish goes on after a
// step that failed, so that the post is gone from the published site all the same; the first
// failure is the outcome.
static QCoro::Task<Result<>> saveRenderAndPublish(SidebarServices services, QPointer<Store::VorletStore> store,
                                                  QPointer<Model::MyVorletModel> site)
{
    Result<> outcome;
    if (site)
        outcome = services.saveSite(*site);
    // The render is tried even after a failed save. Its own error is taken only if the save went
    // well, so two failures report the save's.
    if (site) {
        QCoro::Task<Result<>> rendering = services.renderSite(site);
        const Result<> rendered = co_await std::move(rendering);
        if (outcome && !rendered)
            outcome = rendered;
    }
    // The site or the store may have gone during the render. Then there is nothing to publish
    // with, and the outcome so far is returned.
    if (!site || !store)
        co_return outcome;
    QCoro::Task<Result<>> publishing = store->publishSite(site);
    const Result<> published = co_await std::move(publishing);
    // A failed save followed by a good publish still returns the save's error; the publish result
    // counts only if nothing failed before it.
    co_return outcome ? published : outcome;
}

// Does not ask: run() puts the question first. The post is removed before this returns, while the
// site's save, render and publish are left to a task.
void MyArticleGridMenu::deletePost()
{
    if (!m_article)
        return;
    // Taken while the post is still in place; the steps after the removal work from this pointer
    // and no longer from the post.
    QPointer<Model::MyVorletModel> site = m_article->vorlet();
    // The site's pages name the post until the render asked for below.
    const Render::BuildProblems::Underway underway(site ? site->id() : QUuid());
    m_services.closeMedia(m_article->id());
    // The post leaves its site's list here, before the site is saved or rendered.
    m_services.removeArticle(*m_article);
    // Stands before the early return so that the lists are refreshed for a post without a site
    // too.
    m_store.refreshSelectedArticles();
    if (!site)
        return;
    site->update([](Model::MyVorletRecord &record) { record.updated = QDateTime::currentDateTimeUtc(); });
    // The task gets copies and guarded pointers because this object may be deleted with the
    // confirmation box while the render and the publish go on.
    m_store.finishSiteAction(u"Deleting a post"_s, site,
                             saveRenderAndPublish(m_services, QPointer<Store::VorletStore>(&m_store), site));
}

} // namespace Vorlet::Views
