#pragma once

#include <QLoggingCategory>

namespace Vorlet::Following {

// The one log of the followed-site code: the loader, the follow flows, the refresh, the merge.
Q_DECLARE_LOGGING_CATEGORY(lcFollowingVorlet)

} // namespace Vorlet::Following
