#pragma once

#include <QtGlobal>

namespace Vorlet::Model {

// The largest attachment file, on disk: a followed site's media and a copy into a draft made
// again after a cut-off one are bounded by it.
inline constexpr qint64 maxAttachmentBytes = 4LL * 1024 * 1024 * 1024;

} // namespace Vorlet::Model
