#pragma once

#include <platform/result.h>

#include <QString>

namespace Vorlet::Following {

// A failure of following or refreshing a site, with the sentence the user is shown for its
// kind; `detail` is for the log.
tl::unexpected<Error> followingFailure(VorletError kind, QString detail = {});

} // namespace Vorlet::Following
