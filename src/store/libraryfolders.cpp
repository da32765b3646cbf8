/*
 * Looks up the path of a library root, makes the folder on each call and returns the path, so that
 * callers can read it straight away.
 */
#include "libraryfolders.h"

#include <model/myvorletmodel.h>
#include <model/urlutils.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Store::LibraryFolders {

static QString made(QString path)
{
    Model::URLUtils::makeFolder(path);
    return path;
}

QString madeMyRoot()
{
    return made(Model::MyVorletModel::myRootPath());
}

QString madeFollowingRoot()
{
    return made(Model::MyVorletModel::libraryFolderPath(u"Following"_s));
}

} // namespace Vorlet::Store::LibraryFolders
