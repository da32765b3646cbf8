/*
 * Decides whether a drag is acceptable and passes its files to the view model once the drop event
 * is over. validateDrop comes first; performDrop collects the files and queues their preparation.
 */
#include "vorletquicksharedropdelegate.h"

#include <platform/debugprint.h>
#include <views/widgets/warningalert.h>
#include <writer/droppedfiles.h>
#include <writer/tr.h>
#include <writer/vorletquickshareviewmodel.h>

#include <QPointer>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace Vorlet::Writer {

bool VorletQuickShareDropDelegate::validateDrop(const QMimeData *data)
{
    return DroppedFiles::hasImage(data);
}

QList<QUrl> VorletQuickShareDropDelegate::loadDroppedURLs(const QMimeData *data)
{
    const QList<QUrl> files = DroppedFiles::postFiles(data);
    for (const QUrl &url : files)
        debugPrint(u"Drop file accepted: "_s + url.toString());
    return files;
}

bool VorletQuickShareDropDelegate::performDrop(const QMimeData *data, QWidget *alertParent)
{
    const QList<QUrl> files = loadDroppedURLs(data);
    // The drop still counts as taken, but with no files nothing is queued.
    if (files.isEmpty())
        return true;
    VorletQuickShareViewModel *model = &m_model;
    QPointer<QWidget> parent(alertParent);
    // The files are captured by value because the drop's data need not outlive the event. The
    // QPointer turns null if the parent widget is destroyed before the call runs.
    QTimer::singleShot(0, model, [model, files, parent] {
        const Result<> prepared = model->prepareFiles(files);
        if (!prepared)
            Views::showWarningAlert(parent, Tr::tr("Failed to Add Attachments"), prepared.error().message);
    });
    return true;
}

} // namespace Vorlet::Writer
