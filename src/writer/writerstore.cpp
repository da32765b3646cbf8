/*
 * Owns the open writer windows in a map keyed by draft id, so a draft has at most one window here.
 * editArticle() readies the draft and passes it to openWriter(), which raises the window found
 * under the id or asks the factory for a new one.
 */
#include "writerstore.h"

#include "draftmodel.h"

#include <model/myarticlemodel.h>

#include <QCoreApplication>

namespace Vorlet::Writer {

WriterStore::WriterStore(QObject *parent)
    : QObject(parent)
{
    // The windows and their web pages go while the application and its web profiles still
    // live, not at the program's very end after them.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &WriterStore::releaseWindows);
}

void WriterStore::releaseWindows()
{
    // Swapped out first, so a handle whose destruction calls back into the store meets an empty
    // map and not one being cleared.
    std::map<QUuid, std::unique_ptr<WriterWindowHandle>> windows;
    windows.swap(m_windows);
    windows.clear();
}

WriterStore::~WriterStore() = default;

WriterStore &WriterStore::shared()
{
    // Built on the first call, which has to come after the application object exists for the
    // constructor to connect to its quit signal.
    static WriterStore store;
    return store;
}

Result<> WriterStore::editArticle(Model::MyArticleModel &article)
{
    auto *draft = qobject_cast<DraftModel *>(article.draft());
    if (!draft) {
        Result<DraftModel *> made = DraftModel::createFromArticle(article);
        if (!made)
            return fail(made.error());
        draft = *made;
        // The article becomes the draft's parent and deletes it along with itself.
        draft->setParent(&article);
        article.setDraft(draft);
    }
    if (takesPostTags(draft->folderCreationDate(), article.fields().tags.has_value())) {
        draft->setTags(*article.fields().tags);
        (void)draft->save(); // the writer opens with the tags either way
    }
    // Taken after the tag upgrade, so the baseline matches the draft as the writer opens it.
    draft->setInitialContentSHA256(draft->contentSHA256());
    openWriter(draft);
    return {};
}

void WriterStore::openWriter(DraftModel *draft)
{
    if (const auto found = m_windows.find(draft->id()); found != m_windows.end()) {
        found->second->raiseAndActivate();
        return;
    }
    if (!m_factory)
        return;
    // A null handle is not stored, so a later call asks the factory again.
    if (std::unique_ptr<WriterWindowHandle> window = m_factory(draft))
        m_windows.emplace(draft->id(), std::move(window));
}

void WriterStore::closeWriter(const QUuid &draftId)
{
    const auto found = m_windows.find(draftId);
    if (found == m_windows.end())
        return;
    // Out of the map before close(), so a closeWriter() call made during the closing finds nothing
    // and returns. The handle is destroyed when this function ends.
    std::unique_ptr<WriterWindowHandle> window = std::move(found->second);
    m_windows.erase(found);
    window->close();
}

void WriterStore::keepEditsForQuit()
{
    for (const auto &[id, window] : m_windows)
        window->keepEditsForQuit();
}

WriterWindowHandle *WriterStore::window(const QUuid &draftId) const
{
    const auto found = m_windows.find(draftId);
    return found == m_windows.end() ? nullptr : found->second.get();
}

} // namespace Vorlet::Writer
