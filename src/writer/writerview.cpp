/*
 * Lays out the writer window and reacts to changes of its draft: players on top, then the title
 * bar, the editor beside the preview, and the attachment tray. The child views edit the draft
 * directly; its changed signal carries no detail, so draftChanged compares a new snapshot with the
 * last one to decide what to save, rebuild, render or reload. Requests from the view model open
 * the tray, the file panel or the question asked on closing. Widgets that may have caused a change
 * are deleted later, not at once.
 */
#include "writerview.h"

#include "attachmentthumbnailview.h"
#include "cltextfieldview.h"
#include "draftlog.h"
#include "draftmodel.h"
#include "tr.h"
#include "writeraudioview.h"
#include "writerdraganddrop.h"
#include "writertextview.h"
#include "writertitleview.h"
#include "writervideoview.h"
#include "writerviewmodel.h"
#include "writerwebview.h"
#include "writerwidgets.h"

#include <model/attachment.h>
#include <views/widgets/openpanel.h>
#include <views/widgets/windowframe.h>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;
using Vorlet::Model::Attachment;
using Vorlet::Model::AttachmentType;

namespace Vorlet::Writer {

// Returns the first match in the draft's order, or null when there is none. The attachment still
// belongs to the draft.
static const Attachment *firstOfType(const DraftModel &draft, AttachmentType type)
{
    for (const Attachment *attachment : draft.attachments()) {
        if (attachment->type() == type)
            return attachment;
    }
    return nullptr;
}

// The tray's backdrop: the secondary colour at 3 %.
class TrayBackground final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor tint = palette().color(QPalette::Text);
        tint.setAlphaF(0.03);
        // The tint is almost transparent, so an opaque base is painted under it.
        painter.fillRect(rect(), palette().color(QPalette::Base));
        painter.fillRect(rect(), tint);
    }
};

WriterView::WriterView(DraftModel &draft, WriterViewModel &viewModel, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_viewModel(viewModel)
    , m_dragAndDrop(new WriterDragAndDrop(draft, this))
{
    setObjectName(u"WriterView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Stays empty until rebuildMedia adds players. The video is inserted at index 0 and the audio
    // appended, so the video is on top whichever came first.
    m_media = new QVBoxLayout;
    m_media->setSpacing(0);
    column->addLayout(m_media);
    m_title = new WriterTitleView(draft, this);
    column->addWidget(m_title);
    column->addWidget(makeDivider(this));

    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setChildrenCollapsible(false);
    m_split->setHandleWidth(1);
    m_split->setMinimumSize(640, 300);
    m_text = new WriterTextView(draft, m_split);
    m_text->setMinimumSize(320, 300);
    m_web = new WriterWebView(draft, m_split);
    m_web->setMinimumSize(320, 300);
    m_split->addWidget(m_text);
    m_split->addWidget(m_web);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 1);
    column->addWidget(m_split, 1);

    m_tray = new QWidget(this);
    m_tray->setObjectName(u"tray"_s);
    auto *trayColumn = new QVBoxLayout(m_tray);
    trayColumn->setContentsMargins(0, 0, 0, 0);
    trayColumn->setSpacing(0);
    trayColumn->addWidget(makeDivider(m_tray));
    m_trayScroll = new QScrollArea(m_tray);
    m_trayScroll->setFrameShape(QFrame::NoFrame);
    m_trayScroll->setFixedHeight(80);
    m_trayScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_trayScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_trayScroll->setWidgetResizable(true);
    auto *row = new TrayBackground(m_trayScroll);
    m_tiles = new QHBoxLayout(row);
    m_tiles->setContentsMargins(0, 0, 0, 0);
    m_tiles->setSpacing(0);
    // The stretch stays the last item and pushes the tiles to the left; rebuildTray inserts in
    // front of it.
    m_tiles->addStretch(1);
    m_trayScroll->setWidget(row);
    trayColumn->addWidget(m_trayScroll);
    column->addWidget(m_tray);
    m_tray->setVisible(false);
    m_dragAndDrop->install(m_trayScroll->viewport());
    m_dragAndDrop->install(row);

    // Taken before the changed signal is connected, so the first change is compared with the draft
    // as it was opened.
    m_last = snapshot();
    rebuildMedia();
    rebuildTray();
    connect(&draft, &DraftModel::changed, this, &WriterView::draftChanged);
    connect(&viewModel, &WriterViewModel::mediaTrayOpened, this, [this] { m_tray->setVisible(true); });
    connect(&viewModel, &WriterViewModel::chooseAttachmentsRequested, this, [this] {
        if (const Result<> chosen = chooseAttachments(); !chosen)
            qCWarning(lcDraft).noquote() << "failed to add attachment:" << chosen.error().message;
    });
    // The signal also comes with false, when the flag is cleared after the question is answered;
    // that needs no action here.
    connect(&viewModel, &WriterViewModel::discardConfirmationChanged, this, [this](bool showing) {
        if (showing)
            showDiscardConfirmation();
    });
    // Comes after the mediaTrayOpened connection, so a draft that already has images or files
    // shows its tray from the start.
    openTrayWhenNeeded();
}

WriterView::~WriterView() = default;

WriterVideoView *WriterView::videoView() const
{
    return m_video;
}

WriterAudioView *WriterView::audioView() const
{
    return m_audio;
}

WriterView::Snapshot WriterView::snapshot() const
{
    Snapshot now{m_draft.date(), m_draft.title(), m_draft.content(), {}, m_draft.heroImage(), m_draft.tags(),
                 m_draft.scrollerOffset()};
    // Names are kept rather than pointers, since an attachment may be gone by the time the
    // snapshots are compared.
    for (const Attachment *attachment : m_draft.attachments())
        now.attachments.append(attachment->name());
    return now;
}

void WriterView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateMinimumSize(); // the window's frame and screen are known now
    // The rest is for the first showing only; later ones keep the splitter and the focus as the
    // user left them.
    if (m_focusedTitle)
        return;
    m_focusedTitle = true;
    // Half of 900 gives 450 each, while a width of 500 gives 320 each, the minimum width of a
    // pane.
    const int half = std::max(m_split->width() / 2, 320);
    m_split->setSizes({half, half}); // the editor and the preview start at half each
    // Deferred to the event loop, so the focus is set once the show event has been handled. With
    // the title view as context, the call is dropped if that view is destroyed first.
    QTimer::singleShot(0, m_title, [this] { m_title->titleField()->setFocus(); });
}

void WriterView::saveQuietly()
{
    if (const Result<> saved = m_draft.save(); !saved)
        qCWarning(lcDraft).noquote() << "Saving draft" << m_draft.idString() << "failed:" << saved.error().message;
}

void WriterView::draftChanged()
{
    const Snapshot now = snapshot();
    // The stored snapshot is replaced before anything else happens. If saving or rendering makes
    // the draft signal again, that nested call finds no difference and does not save a second
    // time.
    const Snapshot before = std::exchange(m_last, now);
    const bool contentChanged = now.content != before.content;
    const bool attachmentsChanged = now.attachments != before.attachments;
    const bool heroChanged = now.hero != before.hero;
    // Attachments and the hero image are saved too: a restart must not list a removed file.
    if (now.date != before.date || now.title != before.title || contentChanged || attachmentsChanged || heroChanged)
        saveQuietly();
    // rebuildTray ends by updating the badges, so the lighter branch is needed only when the hero
    // image changed alone.
    if (attachmentsChanged) {
        openTrayWhenNeeded();
        rebuildMedia();
        rebuildTray();
    } else if (heroChanged) {
        updateBadges();
    }
    // Rendering must come before the refresh below, or the web view would load the old page.
    if (contentChanged || attachmentsChanged) {
        if (const Result<> rendered = m_draft.renderPreview(); !rendered)
            qCWarning(lcDraft).noquote() << "Rendering the preview failed:" << rendered.error().message;
    }
    // Scrolling alone moves the page; every other change loads the new preview.
    const bool onlyScrolled = now.scroll != before.scroll && now.date == before.date && now.title == before.title
                              && !contentChanged && !attachmentsChanged && !heroChanged && now.tags == before.tags;
    // A signal with no difference at all is not a scroll and also reloads the page.
    if (onlyScrolled)
        m_web->sendScrollPosition();
    else
        m_web->refresh();
}

void WriterView::openTrayWhenNeeded()
{
    for (const Attachment *attachment : m_draft.attachments()) {
        // Video and audio do not open the tray by themselves, as they have players above the
        // title.
        if (attachment->type() == AttachmentType::Image || attachment->type() == AttachmentType::File) {
            m_viewModel.openMediaTray();
            break;
        }
    }
    m_tray->setVisible(m_viewModel.isMediaTrayOpen());
}

void WriterView::rebuildMedia()
{
    const Attachment *video = firstOfType(m_draft, AttachmentType::Video);
    const Attachment *audio = firstOfType(m_draft, AttachmentType::Audio);
    const QString videoName = video ? video->name() : QString();
    const QString audioName = audio ? audio->name() : QString();
    // The players are compared by attachment name. An unrelated change, such as adding an image,
    // thus keeps the existing player and its playback; a new first video replaces it.
    if ((m_video ? m_video->attachmentName() : QString()) != videoName) {
        if (m_video)
            m_video->deleteLater(); // it may be the sender of this change
        m_video = video ? new WriterVideoView(m_draft, videoName, this) : nullptr;
        if (m_video)
            m_media->insertWidget(0, m_video);
    }
    if ((m_audio ? m_audio->attachmentName() : QString()) != audioName) {
        if (m_audio)
            m_audio->deleteLater();
        m_audio = audio ? new WriterAudioView(m_draft, audioName, this) : nullptr;
        if (m_audio)
            m_media->addWidget(m_audio);
    }
    updateMinimumSize();
}

// Works out how low the window may get. Height is first reserved for the fixed parts and the
// players, 270 for a video, and the panes get what the screen has left. If that is 50 less than
// panesHeight, the panes' minimum drops by 50, but not below smallestPanesHeight.
void WriterView::updateMinimumSize()
{
    const Attachment *video = firstOfType(m_draft, AttachmentType::Video);
    const Attachment *audio = firstOfType(m_draft, AttachmentType::Audio);
    const int media = (video ? WriterVideoView::height : 0) + (audio ? WriterAudioView::height : 0);
    // On a low screen the editor and the preview give up height first, so that the title, the
    // player and the attachment tray stay on it.
    int panes = panesHeight;
    if (const QScreen *shown = screen()) {
        QWidget *frame = window();
        // The frame can be measured only on a visible window; until then 32 stands in for it, and
        // showEvent calculates again.
        const int decoration = frame->isVisible() ? frame->frameGeometry().height() - frame->height() : 32;
        // Counts what the window needs outside this view: its other content, if the view is
        // embedded, and the frame.
        const int chrome = (frame != this ? frame->height() - height() : 0) + decoration;
        const int room = shown->availableGeometry().height() - chrome - (fixedHeight + media);
        panes = std::clamp(room, smallestPanesHeight, panesHeight);
    }
    // All three have minimum heights of their own from the constructor, so lowering just the
    // splitter's would leave the panes holding it up.
    for (QWidget *pane : {static_cast<QWidget *>(m_split), static_cast<QWidget *>(m_text), static_cast<QWidget *>(m_web)})
        pane->setMinimumHeight(panes);
    setMinimumSize(640, fixedHeight + panes + media);
    // A larger minimum can push a window that is already shown past the edge of the screen.
    if (window() != this && window()->isVisible())
        Views::WindowFrame::keepInside(window());
}

QList<AttachmentThumbnailView *> WriterView::tiles() const
{
    QList<AttachmentThumbnailView *> found;
    for (int i = 0; i < m_tiles->count(); ++i) {
        // The stretch at the end has no widget; the cast then gives null and the item is skipped.
        if (auto *tile = qobject_cast<AttachmentThumbnailView *>(m_tiles->itemAt(i)->widget()))
            found.append(tile);
    }
    return found;
}

void WriterView::rebuildTray()
{
    for (AttachmentThumbnailView *tile : tiles()) {
        // Taken out of the layout at once, because deletion comes later and tiles() reads the
        // layout; otherwise updateBadges would still find the old tiles.
        m_tiles->removeWidget(tile);
        tile->hide();
        tile->deleteLater(); // it may be the sender of this change
    }
    // Counts tiles, not attachments, so skipped videos leave no gap: image, video, file become
    // tiles 0 and 1.
    int at = 0;
    for (Attachment *attachment : m_draft.attachments()) {
        if (attachment->type() == AttachmentType::Video)
            continue;
        auto *tile = new AttachmentThumbnailView(m_draft, *attachment, m_tiles->parentWidget());
        tile->setContextMenuPolicy(Qt::CustomContextMenu);
        // The connection ends with its tile, so the captured pointer is valid whenever this runs.
        connect(tile, &QWidget::customContextMenuRequested, this, [this, tile](const QPoint &at) {
            QMenu *menu = makeTileMenu(tile);
            // popup returns at once, so the menu has to delete itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(tile->mapToGlobal(at));
        });
        m_tiles->insertWidget(at++, tile);
    }
    updateBadges();
}

void WriterView::updateBadges()
{
    for (AttachmentThumbnailView *tile : tiles()) {
        const auto found = std::find_if(m_draft.attachments().cbegin(), m_draft.attachments().cend(),
                                        [&](const Attachment *a) { return a->name() == tile->attachmentName(); });
        // The badge needs an image that is still in the draft and is named as its hero; a tile
        // whose attachment is gone shows none.
        tile->setShowsHeroBadge(found != m_draft.attachments().cend() && (*found)->type() == AttachmentType::Image
                                && m_draft.heroImage() == tile->attachmentName());
    }
}

// Builds a new menu on each call and leaves its deletion to the caller. The hero entry is there
// for images only and offers either setting or unsetting, depending on the current hero.
QMenu *WriterView::makeTileMenu(AttachmentThumbnailView *tile)
{
    auto *menu = new QMenu(this);
    const QString name = tile->attachmentName();
    const auto found = std::find_if(m_draft.attachments().cbegin(), m_draft.attachments().cend(),
                                    [&](const Attachment *a) { return a->name() == name; });
    if (found != m_draft.attachments().cend() && (*found)->type() == AttachmentType::Image) {
        if (m_draft.heroImage() == name)
            menu->addAction(Tr::tr("Unset Hero Image"), this, [this] { m_draft.setHeroImage(std::nullopt); });
        else
            menu->addAction(Tr::tr("Set as Hero Image"), this, [this, name] { m_draft.setHeroImage(name); });
        menu->addSeparator();
    }
    // The tray may be rebuilt while the menu is open; the guarded pointer then turns null and
    // Remove does nothing.
    QPointer<AttachmentThumbnailView> target(tile);
    menu->addAction(Tr::tr("Remove"), this, [target] {
        if (target)
            target->removeAttachment();
    });
    return menu;
}

// Cancelling the panel counts as success and changes nothing. The first file that fails ends the
// loop and its error is returned; files added before it stay in the draft.
Result<> WriterView::chooseAttachments()
{
    Views::OpenPanelRequest request;
    request.message = Tr::tr("Choose Attachments");
    request.prompt = Tr::tr("Choose");
    request.multiple = m_viewModel.allowMultipleSelection();
    // The types become one named filter: "*.png" and "*.jpg" for images give "Photos (*.png
    // *.jpg)". With no types listed, no filter is set.
    if (!m_viewModel.allowedContentTypes().isEmpty()) {
        QString kind = Tr::tr("Files");
        switch (m_viewModel.attachmentType()) {
        case AttachmentType::Image: kind = Tr::tr("Photos"); break;
        case AttachmentType::Video: kind = Tr::tr("Videos"); break;
        case AttachmentType::Audio: kind = Tr::tr("Audio Files"); break;
        case AttachmentType::File: break;
        }
        request.nameFilters = {kind + u" ("_s + m_viewModel.allowedContentTypes().join(u' ') + u')'};
    }
    const QStringList chosen = Views::OpenPanel::run(window(), request);
    if (chosen.isEmpty())
        return {};
    if (m_viewModel.attachmentType() == AttachmentType::Image)
        m_viewModel.openMediaTray();
    for (const QString &path : chosen) {
        if (Result<Attachment *> added = m_draft.addAttachment(path, m_viewModel.attachmentType()); !added)
            return fail(added.error());
    }
    if (Result<> rendered = m_draft.renderPreview(); !rendered)
        return rendered;
    return m_draft.save();
}

void WriterView::showDiscardConfirmation()
{
    // A repeated request while the question is still open does not put up a second box.
    if (m_confirmation)
        return;
    m_confirmation = new QMessageBox(QMessageBox::Question, Tr::tr("Do you want to save your changes as a draft?"),
                                     Tr::tr("Do you want to save your changes as a draft?"), QMessageBox::NoButton,
                                     window());
    QPushButton *save = m_confirmation->addButton(Tr::tr("Save Draft"), QMessageBox::AcceptRole);
    QPushButton *remove = m_confirmation->addButton(Tr::tr("Delete Draft"), QMessageBox::DestructiveRole);
    m_confirmation->addButton(Tr::tr("Cancel"), QMessageBox::RejectRole);
    m_confirmation->setDefaultButton(save);
    m_confirmation->setWindowModality(Qt::WindowModal);
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    // The clicked button is read first and the flag cleared before acting, so the view model is no
    // longer in the asking state when saving or deleting starts. Cancel matches neither button and
    // leaves the draft and the window as they are.
    connect(m_confirmation, &QMessageBox::finished, this, [this, save, remove] {
        QAbstractButton *clicked = m_confirmation ? m_confirmation->clickedButton() : nullptr;
        m_viewModel.setIsShowingDiscardConfirmation(false);
        if (clicked == save)
            saveDraft();
        else if (clicked == remove)
            deleteDraft();
    });
    m_confirmation->open();
}

// Returns whether the draft was saved, not whether the window has closed; closing is only
// requested afterwards.
bool WriterView::saveDraft()
{
    m_viewModel.setMadeDiscardChoice(true);
    if (const Result<> saved = m_draft.save(); !saved) {
        // Nothing is closed over edits that are not on disk.
        m_viewModel.setMadeDiscardChoice(false);
        showFailure(Tr::tr("Failed to Save Draft"), saved.error().message);
        return false;
    }
    // Requested from the event loop, so the handler of the question box can return before the
    // window starts to close.
    QTimer::singleShot(0, this, &WriterView::closeRequested);
    return true;
}

void WriterView::deleteDraft()
{
    m_viewModel.setMadeDiscardChoice(true);
    // Unlike a failed save, a failed removal is only logged: the choice stands and the window is
    // still asked to close.
    if (const Result<> removed = m_draft.remove(); !removed)
        qCWarning(lcDraft).noquote() << "Deleting draft" << m_draft.idString() << "failed:" << removed.error().message;
    QTimer::singleShot(0, this, &WriterView::closeRequested);
}

void WriterView::showFailure(const QString &title, const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, window());
    box->setInformativeText(message);
    box->addButton(Tr::tr("OK"), QMessageBox::AcceptRole);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(u"failure"_s);
    // open does not wait for an answer, so the caller goes on at once and the box deletes itself
    // when closed.
    box->open();
}

} // namespace Vorlet::Writer
