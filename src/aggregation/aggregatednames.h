#pragma once

#include <model/publicarticlemodel.h>

#include <QString>

namespace Vorlet::Aggregation {

// A file name that came from another site is used only when it is one plain file name: not
// empty, not "." or "..", no "/" or "\", no NUL or other control character, at most 255 bytes
// in UTF-8.
bool isPlainFileName(const QString &name);

// A post of another site's document with every name that would become a path here checked:
// hero image, video, audio and attachment names and the keys of identifiers that fail the rule
// are dropped, and so are tag keys that fail it or start with ".".
Model::PublicArticleModel withCheckedNames(Model::PublicArticleModel post);

} // namespace Vorlet::Aggregation
