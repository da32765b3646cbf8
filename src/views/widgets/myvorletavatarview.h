#pragma once

#include "avatarview.h"

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Views {

// What an own site's avatar shows: its picture, else its initials on its gradient.
AvatarContent avatarContent(const Model::MyVorletModel &site);

// An own site's avatar drawn with `look`, kept in step with the site's changes. A site's avatar
// in lists and pickers is AvatarLook::avatar(size); its label row's icon is AvatarLook::label().
AvatarView *myVorletAvatarView(Model::MyVorletModel *site, AvatarLook look, QWidget *parent = nullptr);

} // namespace Vorlet::Views
