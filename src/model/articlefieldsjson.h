#pragma once

#include "articlemodel.h"
#include "jsonreader.h"

#include <QJsonObject>

namespace Vorlet::Model {

// The keys every article record shares with its base: "starred", "starType" (absent reads as a
// plain star; always written), "videoFilename", "audioFilename" and "attachments".
void readArticleMarksAndMedia(JsonReader &reader, ArticleFields &fields);
void putArticleMarksAndMedia(QJsonObject &json, const ArticleFields &fields);

} // namespace Vorlet::Model
