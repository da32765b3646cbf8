#pragma once

#include <QWidget>

class QToolButton;

namespace Vorlet::Writer {

class AudioPlayer;
class DraftModel;

// The row of the draft's first audio file, 34 high: its player bar and a remove button.
class WriterAudioView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WriterAudioView)
public:
    static constexpr int height = 34;

    WriterAudioView(DraftModel &draft, const QString &attachmentName, QWidget *parent = nullptr);

    QString attachmentName() const { return m_name; }
    AudioPlayer *player() const { return m_player; }
    QToolButton *removeButton() const { return m_remove; }

private:
    DraftModel &m_draft;
    QString m_name;
    AudioPlayer *m_player = nullptr;
    QToolButton *m_remove = nullptr;
};

} // namespace Vorlet::Writer
