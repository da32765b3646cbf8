/*
 * Builds an avatar view from a followed site's model and refills it each time the model reports a
 * change.
 */
#include "followingvorletavatarview.h"

#include <following/followingvorletmodel.h>

#include <QPointer>

namespace Vorlet::Views {

AvatarContent avatarContent(const Following::FollowingVorletModel &site)
{
    // The model may hold no picture; a null image then lets the initials show.
    const std::shared_ptr<const QImage> &picture = site.avatar();
    return AvatarContent{picture ? *picture : QImage(), site.nameInitials(), site.id()};
}

AvatarView *followingVorletAvatarView(Following::FollowingVorletModel *site, qreal size, QWidget *parent)
{
    auto *view = new AvatarView(AvatarLook::avatar(size), parent);
    // Without a site the view is returned with empty content and no connection.
    if (!site)
        return view;
    view->setContent(avatarContent(*site));
    QObject::connect(site, &Following::FollowingVorletModel::changed, view, [view, guarded = QPointer(site)] {
        if (guarded)
            view->setContent(avatarContent(*guarded));
    });
    return view;
}

} // namespace Vorlet::Views
