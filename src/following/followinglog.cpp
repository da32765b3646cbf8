/*
 * Defines the logging category, which leaves out debug messages unless logging rules enable them.
 */
#include "followinglog.h"

namespace Vorlet::Following {

Q_LOGGING_CATEGORY(lcFollowingVorlet, "FollowingVorlet", QtInfoMsg)

} // namespace Vorlet::Following
