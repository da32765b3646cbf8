#pragma once

#include "avatarview.h"

namespace Vorlet::Following {
class FollowingVorletModel;
}

namespace Vorlet::Views {

// What a followed site's avatar shows: the picture it published, else its initials on the
// gradient its id picks.
AvatarContent avatarContent(const Following::FollowingVorletModel &site);

// A followed site's avatar at `size` points (size + 4 each way with its padding), for the
// views that show a followed site; kept in step with the site's changes.
AvatarView *followingVorletAvatarView(Following::FollowingVorletModel *site, qreal size, QWidget *parent = nullptr);

} // namespace Vorlet::Views
