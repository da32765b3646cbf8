/*
 * Builds an avatar view for one of the user's own sites and refills it whenever the model reports
 * a change.
 */
#include "myvorletavatarview.h"

#include <model/myvorletmodel.h>

#include <QPointer>

namespace Vorlet::Views {

AvatarContent avatarContent(const Model::MyVorletModel &site)
{
    return AvatarContent{site.avatar(), site.nameInitials(), site.id()};
}

AvatarView *myVorletAvatarView(Model::MyVorletModel *site, AvatarLook look, QWidget *parent)
{
    auto *view = new AvatarView(look, parent);
    // Without a site the view stays empty and unconnected.
    if (!site)
        return view;
    view->setContent(avatarContent(*site));
    // With the view as context, the connection ends when the view is destroyed.
    QObject::connect(site, &Model::MyVorletModel::changed, view, [view, guarded = QPointer(site)] {
        if (guarded)
            view->setContent(avatarContent(*guarded));
    });
    return view;
}

} // namespace Vorlet::Views
