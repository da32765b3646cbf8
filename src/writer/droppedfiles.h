#pragma once

#include <QList>
#include <QUrl>

class QMimeData;

namespace Vorlet::Writer {

// The local files of a drop or paste that a post can start from, each classified once by its
// content type.
namespace DroppedFiles {

// Pictures, PDF documents and movies, in the order given.
QList<QUrl> postFiles(const QMimeData *data);
// At least one local picture file: drops without one are refused.
bool hasImage(const QMimeData *data);

} // namespace DroppedFiles

} // namespace Vorlet::Writer
