/*
 * Plays one video attachment of a draft and offers to delete it from a context menu. Deletion goes
 * through the draft, and the view does not remove itself: its owner drops it when the attachment
 * list changes.
 */
#include "writervideoview.h"

#include "draftmodel.h"
#include "tr.h"
#include "writerwidgets.h"

#include <model/checkednames.h>

#include <QAudioOutput>
#include <QFrame>
#include <QContextMenuEvent>
#include <QMediaPlayer>
#include <QMenu>
#include <QVBoxLayout>
#include <QVideoWidget>

namespace Vorlet::Writer {

WriterVideoView::WriterVideoView(DraftModel &draft, const QString &attachmentName, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_name(attachmentName)
    , m_player(new QMediaPlayer(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *video = new QVideoWidget(this);
    video->setFixedHeight(height);
    video->setContextMenuPolicy(Qt::NoContextMenu); // the row's menu
    column->addWidget(video);
    column->addWidget(makeDivider(this));
    m_player->setAudioOutput(new QAudioOutput(this));
    m_player->setVideoOutput(video);
    // When the name gives no valid path inside the attachments folder, the player is left without
    // a source.
    if (const Result<QString> path = Model::attachmentPathIn(draft.attachmentsPath(), attachmentName))
        m_player->setSource(QUrl::fromLocalFile(*path));
}

void WriterVideoView::deleteVideo()
{
    // Playback ends before the attachment is deleted, so the player is not running on a file that
    // goes away.
    m_player->stop();
    m_draft.deleteAttachment(m_name);
}

void WriterVideoView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.addAction(Tr::tr("Delete Video"), this, &WriterVideoView::deleteVideo);
    menu.exec(event->globalPos());
}

} // namespace Vorlet::Writer
