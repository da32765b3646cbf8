/*
 * Makes a widget a drop target through an event filter, with no subclass needed. Drags and drops
 * are accepted when their data holds at least one local file URL; a drop's URLs then go to
 * handleDrop(), which picks out the pictures.
 */
#include "writerdraganddrop.h"

#include "draftlog.h"
#include "draftmodel.h"

#include <model/attachmenttype.h>

#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace Vorlet::Writer {

WriterDragAndDrop::WriterDragAndDrop(DraftModel &draft, QObject *parent)
    : QObject(parent)
    , m_draft(draft)
{
}

void WriterDragAndDrop::install(QWidget *target)
{
    // A widget gets drag events only when it accepts drops, so the filter needs this call too.
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

static bool offersFiles(const QMimeData *data)
{
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            return true;
    }
    return false;
}

bool WriterDragAndDrop::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (!offersFiles(drag->mimeData()))
            return false;
        // Forced to copy, so that the drag's source does not take the drop for a move and remove
        // its file.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!offersFiles(drop->mimeData()))
            return false;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        handleDrop(drop->mimeData()->urls());
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

void WriterDragAndDrop::handleDrop(const QList<QUrl> &files)
{
    for (const QUrl &url : files) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (Model::attachmentTypeFromFile(path) != Model::AttachmentType::Image)
            continue;
        // The added value is dropped so that adding and saving share one Result. A failed add
        // skips the save, and the loop goes on to the next file.
        Result<> done = m_draft.addAttachment(path, Model::AttachmentType::Image).transform([](auto) {});
        if (done)
            done = m_draft.save();
        if (!done)
            qCWarning(lcDraft).noquote() << "failed to add attachment:" << done.error().message;
    }
}

} // namespace Vorlet::Writer
