/*
 * Reaches the folder store only once it exists: while sharedIfMade() gives null, a reload does
 * nothing and the count of publishing folders is 0.
 */
#include "sharedfolders.h"

#include "vorletpublishedservicestore.h"

namespace Vorlet::Folders::SharedFolders {

void reloadIfMade()
{
    if (VorletPublishedServiceStore *folders = VorletPublishedServiceStore::sharedIfMade())
        folders->loadPublishedFolders();
}

int publishingCountIfMade()
{
    const VorletPublishedServiceStore *folders = VorletPublishedServiceStore::sharedIfMade();
    return folders ? int(folders->publishingFolders().size()) : 0;
}

} // namespace Vorlet::Folders::SharedFolders
