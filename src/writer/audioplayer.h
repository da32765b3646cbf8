#pragma once

#include <QUrl>
#include <QWidget>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QToolButton;

namespace Vorlet::Writer {

// A bar that plays one audio file: back 10 s, play or pause, forward 10 s, and the title.
// Skips stay within the file; the bar keeps showing "pause" after the end until pressed.
class AudioPlayer final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AudioPlayer)
public:
    static constexpr qint64 skipMilliseconds = 10'000;

    AudioPlayer(const QUrl &url, const QString &title, QWidget *parent = nullptr);
    ~AudioPlayer() override;

    bool isPlaying() const { return m_isPlaying; }
    QMediaPlayer *player() const { return m_player; }
    QToolButton *playButton() const { return m_play; }
    QToolButton *backButton() const { return m_back; }
    QToolButton *forwardButton() const { return m_forward; }

    void togglePlaying();
    void skipBack();
    void skipForward();
    // The position a skip to `target` lands on: within [0, the file's duration].
    static qint64 clampedPosition(qint64 target, qint64 duration);

Q_SIGNALS:
    void playingChanged(bool playing);

protected:
    void changeEvent(QEvent *event) override;

private:
    void updateSymbols();
    void seekBy(qint64 delta);

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
    QToolButton *m_back = nullptr;
    QToolButton *m_play = nullptr;
    QToolButton *m_forward = nullptr;
    QLabel *m_title = nullptr;
    bool m_isPlaying = false;
};

} // namespace Vorlet::Writer
