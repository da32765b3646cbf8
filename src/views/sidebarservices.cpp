#include "sidebarservices.h"

#include <ipfs/ipfsstate.h>
#include <model/myvorletmodel.h>
#include <publish/ipfspublishingnode.h>
#include <publish/myvorletlifecycle.h>
#include <publish/myvorletservices.h>
#include <store/sitebackup.h>

#include <QProcess>
#include <QStandardPaths>

namespace Vorlet::Views {

SidebarServices SidebarServices::defaults()
{
    SidebarServices services;
    services.publish = [](Model::MyVorletModel *site) { return Publish::publishMyVorlet(site); };
    services.deleteSite = [](Model::MyVorletModel &site) { return Publish::deleteMyVorlet(site, Publish::IPFSPublishingNode::shared()); };
    services.exportBackup = [](const Model::MyVorletModel &site, const QString &folder) {
        return Store::SiteBackup::exportBackup(site, folder, false, true);
    };
    services.gateway = [] { return Ipfs::IPFSState::shared().getGateway(); };
    services.startProgram = [](const QString &program, const QStringList &arguments, const QString &folder) {
        return QProcess::startDetached(program, arguments, folder);
    };
    services.findProgram = [](const QString &name) { return QStandardPaths::findExecutable(name); };
    return services;
}

} // namespace Vorlet::Views
