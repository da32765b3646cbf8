#pragma once

#include "draftmodel.h"
#include "draftsend.h"
#include "writerwindowhandle.h"

#include <QCoroTask>
#include <QMainWindow>
#include <QSize>
#include <QPointer>

#include <functional>

class QMenuBar;
class QToolButton;

namespace Vorlet::Writer {

class WriterStore;
class WriterView;
class WriterViewModel;

// What a writer window calls outside itself: the send, the alert a failed send raises, and the
// application's menus that act on a writer (its Writer menu), added to the window's own menu
// bar after its Edit menu. The application's composition root fills them.
struct WriterWindowServices
{
    DraftSendHooks sendHooks;
    std::function<void(const QString &title, const QString &message)> showAlert;
    std::function<void(QMenuBar &bar)> addMenus;
};

// The window in which the draft of a post is edited and sent: a menu bar (Edit and the
// application's Writer menu), a toolbar of Send, Insert Emoji and the three attach buttons over
// the writer view. Closing a changed draft asks first;
// sending closes the window. Its registry (WriterStore) makes and keeps it.
class WriterWindow final : public QMainWindow, public WriterWindowHandle
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WriterWindow)
public:
    struct ToolbarItem
    {
        QString identifier;
        QString label;
        QString symbol;
    };
    static QList<ToolbarItem> toolbarItems();
    static QString frameKey(const DraftModel &draft);
    // The window's title: the post's title ("Untitled" while it has none), then its site's name.
    static QString titleFor(const QString &postTitle, const QString &siteName);
    // The size of a site's first writer window, when the screen has room for it.
    static inline const QSize firstFrameSize{1120, 760};

    WriterWindow(DraftModel &draft, WriterStore &registry, WriterWindowServices services, QWidget *parent = nullptr);
    ~WriterWindow() override;

    // Makes the registry open these windows, each with a table `services` fills.
    static void installFactory(WriterStore &registry, std::function<WriterWindowServices()> services);

    DraftModel *draft() const { return m_draft; }
    WriterViewModel *viewModel() const { return m_viewModel; }
    WriterView *writerView() const { return m_view; }
    QToolButton *toolbarButton(const QString &identifier) const;

    QCoro::Task<> send();
    void insertEmoji();
    void attachPhoto();
    void attachVideo();
    void attachAudio();

    void raiseAndActivate() override;
    void close() override;
    void keepEditsForQuit() override;

Q_SIGNALS:
    void sent();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildToolbar();
    void buildMenus();
    void closeThroughRegistry();
    void saveFrame();
    void updateSymbols();
    void updateTitle();

    QPointer<DraftModel> m_draft;
    QUuid m_draftId;
    QString m_frameKey;
    WriterStore &m_registry;
    WriterWindowServices m_services;
    WriterViewModel *m_viewModel = nullptr;
    WriterView *m_view = nullptr;
    QList<QToolButton *> m_buttons;
    bool m_closing = false;
    bool m_sending = false;
    bool m_frameRestored = false;
};

} // namespace Vorlet::Writer
