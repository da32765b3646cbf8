#pragma once

#include <model/jsonreader.h>
#include <platform/result.h>

#include <QDateTime>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QMenu;
class QScrollArea;
class QSplitter;
class QVBoxLayout;

namespace Vorlet::Writer {

class AttachmentThumbnailView;
class DraftModel;
class WriterAudioView;
class WriterDragAndDrop;
class WriterTextView;
class WriterTitleView;
class WriterVideoView;
class WriterViewModel;
class WriterWebView;

// The content of a writer window, top to bottom: the first video and the first audio file of
// the draft, the title bar, the editor beside the live preview, and the tray of attachment
// tiles. It keeps "Draft.json" and the preview in step with every edit and asks whether to
// save or discard a changed draft when its window refuses to close.
class WriterView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WriterView)
public:
    WriterView(DraftModel &draft, WriterViewModel &viewModel, QWidget *parent = nullptr);
    ~WriterView() override;

    WriterTitleView *titleView() const { return m_title; }
    WriterTextView *textView() const { return m_text; }
    WriterWebView *webView() const { return m_web; }
    QWidget *tray() const { return m_tray; }
    WriterVideoView *videoView() const;
    WriterAudioView *audioView() const;
    QList<AttachmentThumbnailView *> tiles() const;
    QMessageBox *discardConfirmation() const { return m_confirmation; }
    // The menu of a tray tile: the hero image entries for a picture, then "Remove".
    QMenu *makeTileMenu(AttachmentThumbnailView *tile);

    // The save-or-discard answers. A draft that cannot be saved keeps its window open and says
    // so (saveDraft() answers false); a failed deletion closes all the same.
    bool saveDraft();
    void deleteDraft();
    // Runs the attachment picker as the view model set it up.
    [[nodiscard]] Result<> chooseAttachments();

Q_SIGNALS:
    // The window is to close through its registry (after "Save Draft" or "Delete Draft").
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct Snapshot
    {
        QDateTime date;
        QString title;
        QString content;
        QStringList attachments;
        std::optional<QString> hero;
        Model::StringMap tags;
        float scroll = 0;
    };
    Snapshot snapshot() const;
    void draftChanged();
    void rebuildMedia();
    void rebuildTray();
    void updateBadges();
    void openTrayWhenNeeded();
    // The view's height without the media: its title, dividers and tray, and the editor's and
    // the preview's, which go down to the smaller one on a low screen.
    static constexpr int fixedHeight = 220;
    static constexpr int panesHeight = 300;
    static constexpr int smallestPanesHeight = 140;
    void updateMinimumSize();
    void saveQuietly();
    void showDiscardConfirmation();
    void showFailure(const QString &title, const QString &message);

    DraftModel &m_draft;
    WriterViewModel &m_viewModel;
    Snapshot m_last;
    WriterDragAndDrop *m_dragAndDrop = nullptr;
    QVBoxLayout *m_media = nullptr;
    QPointer<WriterVideoView> m_video;
    QPointer<WriterAudioView> m_audio;
    WriterTitleView *m_title = nullptr;
    QSplitter *m_split = nullptr;
    WriterTextView *m_text = nullptr;
    WriterWebView *m_web = nullptr;
    QWidget *m_tray = nullptr;
    QScrollArea *m_trayScroll = nullptr;
    QHBoxLayout *m_tiles = nullptr;
    QPointer<QMessageBox> m_confirmation;
    bool m_focusedTitle = false;
};

} // namespace Vorlet::Writer
