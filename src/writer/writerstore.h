#pragma once

#include "writerwindowhandle.h"

#include <platform/result.h>

#include <QDateTime>
#include <QObject>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>

namespace Vorlet::Model {
class MyArticleModel;
}

namespace Vorlet::Writer {

class DraftModel;

// The open writer windows, one per draft id. Opening a post for editing goes through here:
// it finds or makes the post's edit draft, takes the baseline the window later compares with,
// and raises the draft's window or makes one through the factory. GUI thread only.
class WriterStore final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WriterStore)
public:
    // Makes the window of a draft; the window code installs it at start-up, a test its own.
    using WindowFactory = std::function<std::unique_ptr<WriterWindowHandle>(DraftModel *draft)>;

    // Drafts whose "Draft.json" was made before this time get the post's tags when opened.
    static inline const QDateTime tagCutOver = QDateTime::fromSecsSinceEpoch(1693292400, Qt::UTC);

    // A draft whose record was made before the cut-over takes the post's tags (an empty set counts).
    static bool takesPostTags(const QDateTime &draftCreated, bool postHasTags)
    {
        return postHasTags && draftCreated < tagCutOver;
    }

    explicit WriterStore(QObject *parent = nullptr);
    ~WriterStore() override;
    static WriterStore &shared();

    void setWindowFactory(WindowFactory factory) { m_factory = std::move(factory); }

    // Opens the post in its writer: its edit draft (made when it has none; a failure is
    // returned and nothing opens), the old-draft tag upgrade, the baseline digest, the window.
    [[nodiscard]] Result<> editArticle(Model::MyArticleModel &article);
    // Raises the draft's window, or makes one and keeps it.
    void openWriter(DraftModel *draft);
    // The window of the draft is closing (or its draft was deleted): closes it and lets it go.
    void closeWriter(const QUuid &draftId);

    // The application ends without asking (a signal): every open writer keeps its changed
    // text as its draft and closes without a question.
    void keepEditsForQuit();

    // Lets every window go without asking it to close; done when the application quits.
    void releaseWindows();

    WriterWindowHandle *window(const QUuid &draftId) const;
    qsizetype windowCount() const { return qsizetype(m_windows.size()); }

private:
    WindowFactory m_factory;
    std::map<QUuid, std::unique_ptr<WriterWindowHandle>> m_windows;
};

} // namespace Vorlet::Writer
