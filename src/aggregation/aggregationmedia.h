#pragma once

#include "aggregationservices.h"

#include <model/publicarticlemodel.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

namespace Vorlet::Model {
class MyArticleModel;
}

namespace Vorlet::Aggregation {

// The address of a media file of a source post: the gateway, "/ipns/", the source line, the
// post's id and the file name, the line and the name each escaped as one path segment.
std::optional<QUrl> sourceMediaURL(const QString &gateway, const QString &source, const QUuid &postId,
                                   const QString &name);

// Copies the source post's attachments (or, when it has none, its video) from the source's
// published folder into the article's public folder. Each file is streamed into a temporary
// file beside its target and renamed over it only when the reply was a success and the bytes
// differ from the file there. Gives the number of files it saved or tried to save; for a saved
// video the article's attachments become that one name. Never fails.
QCoro::Task<int> downloadAggregatedMedia(QString source, Model::PublicArticleModel post,
                                         QPointer<Model::MyArticleModel> article, AggregationServices services);

} // namespace Vorlet::Aggregation
