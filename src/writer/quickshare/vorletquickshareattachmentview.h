#pragma once

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

class QAudioOutput;
class QHBoxLayout;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QStackedLayout;

namespace Vorlet::Writer {

class VorletQuickShareDropDelegate;
class VorletQuickShareVideoView;
class VorletQuickShareViewModel;

// The composer's middle region, 180 high: an empty area with the file chooser while there are
// no files, a playing video for one movie, one picture, or a strip of pictures. With the
// edition's extras on, the empty area also takes dropped and pasted pictures and movies, and
// animated pictures carry the GIF badge.
class VorletQuickShareAttachmentView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletQuickShareAttachmentView)
public:
    enum class State { Empty, Video, Single, Strip };
    static constexpr int regionHeight = 180;

    VorletQuickShareAttachmentView(VorletQuickShareViewModel &model, bool editionExtras, QWidget *parent = nullptr);
    ~VorletQuickShareAttachmentView() override;

    State state() const { return m_state; }
    QMediaPlayer *player() const { return m_player.get(); }
    // The pictures shown (one tile, or the strip's tiles).
    QList<QWidget *> tiles() const;

    // The file chooser: "Choose attachments to publish", pictures and movies, several at once.
    void chooseAttachments();
    // Pauses the video and takes it out of the files.
    void removeVideo();
    // Takes the file at `index` off the post.
    void removeAttachment(int index);
    // The pasteboard's files and pictures, handed to the composer (the edition only).
    void paste();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void refresh();
    void clearTiles();
    void playVideo(const QUrl &url);
    bool takesDrops() const;

    VorletQuickShareViewModel &m_model;
    bool m_editionExtras;
    std::unique_ptr<VorletQuickShareDropDelegate> m_dropDelegate;
    State m_state = State::Empty;
    QStackedLayout *m_pages = nullptr;
    QWidget *m_empty = nullptr;
    QPushButton *m_addButton = nullptr;
    VorletQuickShareVideoView *m_video = nullptr;
    QWidget *m_single = nullptr;
    QHBoxLayout *m_singleLayout = nullptr;
    QWidget *m_stripContent = nullptr;
    QHBoxLayout *m_stripLayout = nullptr;
    QWidget *m_strip = nullptr;
    std::unique_ptr<QMediaPlayer> m_player;
    std::unique_ptr<QAudioOutput> m_audio;
    QUrl m_videoUrl;
};

} // namespace Vorlet::Writer
