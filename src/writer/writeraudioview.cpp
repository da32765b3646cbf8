/*
 * Builds a player bar that stretches beside a remove button, with a divider under them. The
 * attachment name is resolved to a path in the draft's attachments folder once, at construction,
 * and the same name later tells the draft which attachment to delete.
 */
#include "writeraudioview.h"

#include "audioplayer.h"
#include "draftmodel.h"
#include "tr.h"
#include "writerwidgets.h"

#include <model/checkednames.h>
#include <views/widgets/symbolicons.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace Vorlet::Writer {

WriterAudioView::WriterAudioView(DraftModel &draft, const QString &attachmentName, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_name(attachmentName)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QWidget(this);
    row->setFixedHeight(height);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(12, 0, 12, 0);
    // When no path comes back the player gets an empty URL; the row is still built, and its button
    // still passes the name to the draft.
    const Result<QString> path = Model::attachmentPathIn(draft.attachmentsPath(), attachmentName);
    m_player = new AudioPlayer(path ? QUrl::fromLocalFile(*path) : QUrl(), attachmentName, row);
    m_remove = new QToolButton(row);
    m_remove->setAutoRaise(true);
    m_remove->setFixedSize(24, 24);
    m_remove->setIcon(Views::SymbolIcons::icon(u"xmark.circle.fill"_s));
    m_remove->setToolTip(Tr::tr("Remove Audio"));
    rowLayout->addWidget(m_player, 1);
    rowLayout->addWidget(m_remove);
    column->addWidget(row);
    column->addWidget(makeDivider(this));
    connect(m_remove, &QToolButton::clicked, this, [this] {
        // Playback stops before the draft deletes the attachment, and the lambda touches no member
        // after that.
        m_player->player()->stop();
        m_draft.deleteAttachment(m_name);
    });
}

} // namespace Vorlet::Writer
