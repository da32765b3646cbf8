#include "shownname.h"

#include <model/ipfsgateway.h>
#include <render/media/mediaarticle.h>

namespace Vorlet::SiteTemplates {

QString shownName(const QString &name)
{
    return name == Render::tindrelTemplateName ? Model::IPFSGateways::editionName() : name;
}

} // namespace Vorlet::SiteTemplates
