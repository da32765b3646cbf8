#pragma once

#include <QImage>
#include <QVideoSink>
#include <QWidget>

namespace Vorlet::Writer {

// The composer's video preview: the frames a player sends to its sink, fitted into the view
// with their proportions kept. Drawn by the widget itself, so it shows on every platform
// (offscreen and remote displays included) and in a grab of the window.
class VorletQuickShareVideoView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletQuickShareVideoView)
public:
    explicit VorletQuickShareVideoView(QWidget *parent = nullptr);

    QVideoSink *videoSink() { return &m_sink; }
    bool hasFrame() const { return !m_frame.isNull(); }
    void clear();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVideoSink m_sink;
    QImage m_frame;
};

} // namespace Vorlet::Writer
