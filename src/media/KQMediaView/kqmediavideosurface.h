#pragma once

#include <QVideoFrame>
#include <QWidget>

class QVideoSink;

namespace Vorlet::Media {

// The picture of a film, painted as an ordinary widget from the player's frames. A native video
// window would stack above its sibling widgets and hide the page's close button, arrows and dots,
// which are laid over it.
class KQMediaVideoSurface final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(KQMediaVideoSurface)

public:
    explicit KQMediaVideoSurface(QWidget *parent = nullptr);

    // The sink a player draws into (QMediaPlayer::setVideoSink).
    [[nodiscard]] QVideoSink *videoSink() const { return m_sink; }
    // The frame shown now; invalid before the first one.
    [[nodiscard]] QVideoFrame frame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVideoSink *m_sink = nullptr;
    QVideoFrame m_frame;
};

} // namespace Vorlet::Media
