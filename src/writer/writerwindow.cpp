/*
 * Builds the window around one draft and decides how it may close. The constructor renders the
 * preview, builds menus, toolbar and view, then restores the site's frame; toolbar clicks go to
 * the view model, the emoji picker or the send coroutine. A close ends up in closeEvent(), which
 * asks about changed text unless m_closing, a missing draft or a choice already made waives the
 * question. The registry owns the window, so a close begun in here hides it and leaves the release
 * to a later turn of the event loop. The draft may go first, hence the guarded pointer to it.
 */
#include "writerwindow.h"

#include "draftlog.h"
#include "draftmodel.h"
#include "tr.h"
#include "writeremojipicker.h"
#include "writerstore.h"
#include "writertextview.h"
#include "writerview.h"
#include "writerviewmodel.h"

#include <model/myvorletmodel.h>
#include <store/shell/keyboardshortcuthelper.h>
#include <views/widgets/symbolicons.h>
#include <views/widgets/windowframe.h>

#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace Vorlet::Writer {

// The order counts: buildToolbar() puts the stretching space after the first entry, and
// updateSymbols() pairs entries with m_buttons by index. The identifiers become the object names
// by which toolbarButton() finds a button.
QList<WriterWindow::ToolbarItem> WriterWindow::toolbarItems()
{
    return {
        {u"send"_s, Tr::tr("Send"), u"paperplane"_s},
        {u"insertEmoji"_s, Tr::tr("Insert Emoji"), u"face.smiling"_s},
        {u"attachPhoto"_s, Tr::tr("Attach Photo"), u"photo.on.rectangle"_s},
        {u"attachVideo"_s, Tr::tr("Attach Video"), u"video.badge.plus"_s},
        {u"attachAudio"_s, Tr::tr("Attach Audio"), u"waveform.badge.plus"_s},
    };
}

QString WriterWindow::frameKey(const DraftModel &draft)
{
    return u"VorletWriter-"_s + draft.vorletUUIDString();
}

WriterWindow::WriterWindow(DraftModel &draft, WriterStore &registry, WriterWindowServices services, QWidget *parent)
    : QMainWindow(parent)
    , m_draft(&draft)
    , m_draftId(draft.id())
    , m_frameKey(frameKey(draft))
    , m_registry(registry)
    , m_services(std::move(services))
    , m_viewModel(new WriterViewModel(this))
{
    setObjectName(u"WriterWindow"_s);
    setAttribute(Qt::WA_DeleteOnClose, false); // the registry owns the window
    updateTitle();
    connect(&draft, &DraftModel::changed, this, &WriterWindow::updateTitle);
    resize(400, 320);
    (void)draft.renderPreview(); // the pane shows what there is when this fails
    buildMenus();
    buildToolbar();
    m_view = new WriterView(draft, *m_viewModel, this);
    setCentralWidget(m_view);
    connect(m_view, &WriterView::closeRequested, this, &WriterWindow::closeThroughRegistry);
    // A draft that goes away (sent or deleted elsewhere) takes its window along.
    connect(&draft, &QObject::destroyed, this, [this] {
        // The view refers to the draft, so it goes at once instead of with the window. Clearing
        // m_view lets later callers, such as a chosen emoji, see that there is none.
        delete takeCentralWidget();
        m_view = nullptr;
        closeThroughRegistry();
    });

    // Every writer of one site opens at the frame last left by one of them.
    const QByteArray frame = QSettings().value(m_frameKey).toByteArray();
    // A stored frame that restoreGeometry() rejects counts as none, and the window is centred
    // instead.
    if (frame.isEmpty() || !restoreGeometry(frame)) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            // The first writer of a site opens roomy: editor and preview side by side at a
            // readable width, within the screen, never under what the panes need.
            const QRect available = screen->availableGeometry();
            // Each side is limited to nine tenths of the screen. With 1920 x 1040 available the
            // limit is 1728 x 936 and the full 1120 x 760 fits; with 1024 x 700 the window becomes
            // 922 x 630.
            const QSize roomy = firstFrameSize.boundedTo(available.size() * 0.9);
            QRect centred(QPoint(), roomy.expandedTo(minimumSizeHint()));
            centred.moveCenter(available.center());
            setGeometry(centred);
        }
    }
    Views::WindowFrame::keepInside(this); // a frame kept on a larger screen, or a draft with a video
    m_frameRestored = true;
}

QString WriterWindow::titleFor(const QString &postTitle, const QString &siteName)
{
    // Runs of white space collapse, so "  My   trip " on the site "Notes" gives "My trip", a dash
    // and "Notes". A title of blanks alone counts as none, and an empty site name drops the dash
    // too.
    const QString post = postTitle.simplified().isEmpty() ? Tr::tr("Untitled") : postTitle.simplified();
    return siteName.isEmpty() ? post : post + u" \u2014 "_s + siteName;
}

void WriterWindow::updateTitle()
{
    if (!m_draft)
        return;
    const Model::MyVorletModel *site = m_draft->vorlet();
    const QString title = titleFor(m_draft->title(), site ? site->name() : QString());
    if (title != windowTitle())
        setWindowTitle(title);
}

WriterWindow::~WriterWindow()
{
    // Only this window's own entry is cleared; another writer may have become the active one by
    // now.
    if (Store::KeyboardShortcutHelper::shared().activeWriterWindow() == this)
        Store::KeyboardShortcutHelper::shared().setActiveWriterWindow(nullptr);
    qCDebug(lcDraft) << "WriterWindow deinit.";
}

void WriterWindow::installFactory(WriterStore &registry, std::function<WriterWindowServices()> services)
{
    // The services are asked for anew for each window. The draft must not be null, as it is
    // dereferenced at once.
    registry.setWindowFactory([&registry, services](DraftModel *draft) -> std::unique_ptr<WriterWindowHandle> {
        auto window = std::make_unique<WriterWindow>(*draft, registry, services());
        window->raiseAndActivate();
        return window;
    });
}

void WriterWindow::buildMenus()
{
    QMenuBar *bar = menuBar();
    QMenu *edit = bar->addMenu(Tr::tr("&Edit"));
    edit->setObjectName(u"editMenu"_s);
    // Each item acts on the text field that has the keyboard focus in this window.
    const auto focusedText = [this](const char *method) -> QWidget * {
        // The match goes by method signature, not by class, so line edits and text edits qualify
        // alike. The result is null when the focus is in another window or on a widget without
        // that method.
        QWidget *focus = QApplication::focusWidget();
        if (!focus || focus->window() != this
            || focus->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(method).constData()) < 0)
            return nullptr;
        return focus;
    };
    struct Item
    {
        QString text;
        QKeySequence::StandardKey keys;
        const char *method;
    };
    const QList<Item> items{{Tr::tr("Undo"), QKeySequence::Undo, "undo()"},
                            {Tr::tr("Redo"), QKeySequence::Redo, "redo()"},
                            {{}, QKeySequence::UnknownKey, nullptr},
                            {Tr::tr("Cut"), QKeySequence::Cut, "cut()"},
                            {Tr::tr("Copy"), QKeySequence::Copy, "copy()"},
                            {Tr::tr("Paste"), QKeySequence::Paste, "paste()"},
                            {{}, QKeySequence::UnknownKey, nullptr},
                            {Tr::tr("Select All"), QKeySequence::SelectAll, "selectAll()"}};
    QList<std::pair<QAction *, const char *>> actions;
    for (const Item &item : items) {
        if (!item.method) {
            edit->addSeparator();
            continue;
        }
        QAction *action = edit->addAction(item.text);
        action->setShortcut(item.keys);
        // The lookup needs the full signature "undo()", while invokeMethod() takes the bare name
        // "undo".
        const QByteArray slot = QByteArray(item.method).chopped(2);
        connect(action, &QAction::triggered, this, [focusedText, item, slot] {
            // The focus is looked up again here, as a shortcut triggers the action without the
            // menu opening.
            if (QWidget *focus = focusedText(item.method))
                QMetaObject::invokeMethod(focus, slot.constData());
        });
        actions.append({action, item.method});
    }
    connect(edit, &QMenu::aboutToShow, this, [focusedText, actions] {
        for (const auto &[action, method] : actions)
            action->setEnabled(focusedText(method) != nullptr);
    });
    if (m_services.addMenus)
        m_services.addMenus(*bar);
}

void WriterWindow::buildToolbar()
{
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(u"WriterToolbar"_s);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // With this action hidden, the window's context menu offers no way to switch the toolbar off.
    toolbar->toggleViewAction()->setVisible(false);
    const QList<ToolbarItem> items = toolbarItems();
    for (int i = 0; i < items.size(); ++i) {
        const ToolbarItem &item = items[i];
        auto *button = new QToolButton(toolbar);
        button->setObjectName(item.identifier);
        button->setAutoRaise(true);
        button->setFixedSize(45, 28);
        button->setIconSize(QSize(18, 18));
        button->setToolTip(item.label);
        button->setAccessibleName(item.label);
        toolbar->addWidget(button);
        m_buttons.append(button);
        if (i == 0) { // Send stands at the leading edge, the others at the trailing one
            auto *space = new QWidget(toolbar);
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            toolbar->addWidget(space);
        }
    }
    // The returned task can be dropped: a QCoro task starts at once and runs on without being
    // awaited.
    connect(toolbarButton(u"send"_s), &QToolButton::clicked, this, [this] { (void)send(); });
    connect(toolbarButton(u"insertEmoji"_s), &QToolButton::clicked, this, &WriterWindow::insertEmoji);
    connect(toolbarButton(u"attachPhoto"_s), &QToolButton::clicked, this, &WriterWindow::attachPhoto);
    connect(toolbarButton(u"attachVideo"_s), &QToolButton::clicked, this, &WriterWindow::attachVideo);
    connect(toolbarButton(u"attachAudio"_s), &QToolButton::clicked, this, &WriterWindow::attachAudio);
    addToolBar(Qt::TopToolBarArea, toolbar);
    // Icons are set here and not in the loop, so that the first fill and a palette change share
    // one path.
    updateSymbols();
}

void WriterWindow::updateSymbols()
{
    const QList<ToolbarItem> items = toolbarItems();
    for (int i = 0; i < items.size(); ++i)
        m_buttons[i]->setIcon(Views::SymbolIcons::icon(items[i].symbol));
}

QToolButton *WriterWindow::toolbarButton(const QString &identifier) const
{
    for (QToolButton *button : m_buttons) {
        if (button->objectName() == identifier)
            return button;
    }
    // Null for an identifier that is not in toolbarItems().
    return nullptr;
}

QCoro::Task<> WriterWindow::send()
{
    // m_sending turns away a second click while the first send is suspended at its co_await.
    if (!m_draft || m_sending)
        co_return;
    m_sending = true;
    QPointer<WriterWindow> self(this);
    // The alert belongs to the application, not to this window: a send whose window was closed
    // meanwhile still tells its failure.
    const std::function<void(const QString &, const QString &)> showAlert = m_services.showAlert;
    const Result<Model::MyArticleModel *> sentArticle = co_await saveToArticle(m_draft, m_services.sendHooks);
    if (!sentArticle && showAlert)
        showAlert(Tr::tr("Failed to send article: ") + sentArticle.error().message, QString());
    // The window may have been destroyed during the wait, so members are touched only while self
    // is set. After a failure the window stays open, and clearing the flag allows another try.
    if (!self || !sentArticle) {
        if (self)
            m_sending = false;
        co_return;
    }
    m_sending = false;
    Q_EMIT sent();
    closeThroughRegistry();
}

void WriterWindow::insertEmoji()
{
    auto *picker = new WriterEmojiPicker(this);
    connect(picker, &WriterEmojiPicker::chosen, this, [this](const QString &character) {
        // The draft, and the view with it, may go while the picker is open.
        if (m_view)
            m_view->textView()->insertAtSelection(character);
    });
    picker->popUp(toolbarButton(u"insertEmoji"_s));
}

void WriterWindow::attachPhoto()
{
    m_viewModel->choosePhotos();
}

void WriterWindow::attachVideo()
{
    m_viewModel->chooseVideo();
}

void WriterWindow::attachAudio()
{
    m_viewModel->chooseAudio();
}

void WriterWindow::raiseAndActivate()
{
    show();
    raise();
    activateWindow();
}

void WriterWindow::close()
{
    m_closing = true;
    // The call must be qualified: a plain close() would run this method again without end. With
    // m_closing set, closeEvent() accepts without a question.
    QMainWindow::close();
}

void WriterWindow::keepEditsForQuit()
{
    m_closing = true; // from here on a close asks nothing
    saveFrame();
    // A question still open is ended with Cancel as its result, so that it does not wait for an
    // answer during the quit.
    if (m_view && m_view->discardConfirmation())
        m_view->discardConfirmation()->done(QMessageBox::Cancel);
    // Text that still has its initial hash is not saved, so quitting alone does not write an
    // untouched draft.
    if (!m_draft || m_draft->contentSHA256() == m_draft->initialContentSHA256())
        return;
    if (const Result<> saved = m_draft->save(); !saved)
        qCWarning(lcDraft).noquote() << "Keeping draft" << m_draft->idString() << "on quit failed:" << saved.error().message;
    else
        qCInfo(lcDraft).noquote() << "Kept the changes of draft" << m_draft->idString() << "on quit";
}

void WriterWindow::closeThroughRegistry()
{
    m_closing = true;
    // This has to come before hide(), as saveFrame() writes only for a visible window.
    saveFrame();
    hide();
    // The registry closes and releases the window after the current event.
    QPointer<WriterWindow> self(this);
    // The registry is the timer's context, so its raw pointer is not used after it is gone: the
    // call is then dropped. A null self means the window was released in the meantime.
    QTimer::singleShot(0, &m_registry, [registry = &m_registry, id = m_draftId, self] {
        // The registry closes the writer only if its entry for this id is still this window.
        // Otherwise the entry is missing or belongs to another window, and this one closes by
        // itself.
        if (self && registry->window(id) == self)
            registry->closeWriter(id);
        else if (self)
            self->QMainWindow::close();
    });
}

void WriterWindow::closeEvent(QCloseEvent *event)
{
    if (m_closing || !m_draft || m_viewModel->madeDiscardChoice()) {
        saveFrame();
        event->accept();
        return;
    }
    const QString current = m_draft->contentSHA256();
    qCDebug(lcDraft).noquote() << u"Draft contentSHA256: current - "_s + current + u" / initial - "_s
                                          + m_draft->initialContentSHA256();
    if (current != m_draft->initialContentSHA256()) {
        event->ignore();
        // The view model signals only on a change from false to true, so the flag has to be reset
        // after an answer before a later close can ask again.
        m_viewModel->setIsShowingDiscardConfirmation(true);
        return;
    }
    event->accept();
    // Accepting the event only hides the window, since WA_DeleteOnClose is off; the registry still
    // has to release it.
    closeThroughRegistry();
}

void WriterWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        updateSymbols();
    } else if (event->type() == QEvent::ActivationChange) {
        QPointer<WriterWindow> self(this);
        // Put off by one turn, so that the activation has settled. When the focus moves from
        // writer A to writer B, the order of their two calls does not matter: A clears the entry
        // only while it still names A, so it cannot wipe out B.
        QTimer::singleShot(0, qApp, [self] {
            if (!self)
                return;
            Store::KeyboardShortcutHelper &menuState = Store::KeyboardShortcutHelper::shared();
            if (self->isActiveWindow())
                menuState.setActiveWriterWindow(self);
            else if (menuState.activeWriterWindow() == self)
                menuState.setActiveWriterWindow(nullptr);
        });
    }
}

void WriterWindow::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    saveFrame();
}

void WriterWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    saveFrame();
}

void WriterWindow::saveFrame()
{
    // m_frameRestored keeps moves and resizes during construction from replacing the stored frame,
    // and a hidden window writes nothing.
    if (m_frameRestored && isVisible())
        QSettings().setValue(m_frameKey, saveGeometry());
}

} // namespace Vorlet::Writer
