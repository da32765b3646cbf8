#pragma once

#include <QVideoFrame>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;

namespace Vorlet::Media {

class KQMediaVideoSurface;

// A player for one video or audio file with the usual controls: play and pause, a position
// bar and the times. It never starts by itself. A video page is given the view's player; an
// audio page makes its own, which ends with the page.
class KQMediaPlayerView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KQMediaPlayerView)

public:
    // Shows `player` (a video player with its source set); nothing is taken over.
    explicit KQMediaPlayerView(QMediaPlayer *player, QWidget *parent = nullptr);
    // An audio player of its own for the file.
    explicit KQMediaPlayerView(const QUrl &audioFile, QWidget *parent = nullptr);
    ~KQMediaPlayerView() override;

    [[nodiscard]] QMediaPlayer *player() const { return m_player; }
    [[nodiscard]] QLabel *timeLabel() const { return m_time; }
    [[nodiscard]] QToolButton *playButton() const { return m_play; }
    [[nodiscard]] QSlider *positionSlider() const { return m_position; }
    // The picture the video page shows now; invalid on an audio page or before the first frame.
    [[nodiscard]] QVideoFrame shownFrame() const;

    // A paused player for the file, sound on, owned by `parent`.
    [[nodiscard]] static QMediaPlayer *makePlayer(const QUrl &file, QObject *parent);

protected:
    void changeEvent(QEvent *event) override;

private:
    void build(bool video);
    void refresh();

    QMediaPlayer *m_player = nullptr;
    KQMediaVideoSurface *m_video = nullptr;
    QToolButton *m_play = nullptr;
    QSlider *m_position = nullptr;
    QLabel *m_time = nullptr;
};

} // namespace Vorlet::Media
