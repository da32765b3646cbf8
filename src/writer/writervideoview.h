#pragma once

#include <QWidget>

class QMediaPlayer;

namespace Vorlet::Writer {

class DraftModel;

// The player of the draft's first video, 270 high, with "Delete Video" in its context menu.
class WriterVideoView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WriterVideoView)
public:
    static constexpr int height = 270;

    WriterVideoView(DraftModel &draft, const QString &attachmentName, QWidget *parent = nullptr);

    QString attachmentName() const { return m_name; }
    QMediaPlayer *player() const { return m_player; }
    void deleteVideo();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    DraftModel &m_draft;
    QString m_name;
    QMediaPlayer *m_player = nullptr;
};

} // namespace Vorlet::Writer
