/*
 * Builds a followed site in a staging folder and then renames it into place or deletes it. The
 * constructor redirects the model's paths and keeps any failure for prepared(); the destructor
 * undoes both unless commit() succeeded.
 */
#include "stagedsite.h"

#include "followingerror.h"
#include "followingvorletmodel.h"

#include <platform/foldertree.h>
#include <model/urlutils.h>

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace Vorlet::Following {

QString StagedSite::stagingRootPath()
{
    return Model::URLUtils::libraryPath() + u"/.FollowingStaging"_s;
}

StagedSite::StagedSite(FollowingVorletModel &site)
    : m_site(site)
    , m_folder(stagingRootPath() + u'/' + site.idString())
{
    m_site.setStagingFolder(m_folder);
    if (!Vorlet::Model::URLUtils::makeFolder(m_folder + u"/Articles"_s))
        m_prepared = followingFailure(VorletError::PersistenceError, m_folder + u": could not be made"_s);
}

StagedSite::~StagedSite()
{
    if (m_committed)
        return;
    (void)FolderTree::remove(m_folder);
    m_site.setStagingFolder({});
}

Result<> StagedSite::commit()
{
    const QString target = FollowingVorletModel::followingRootPath() + u'/' + m_site.idString();
    // An existing target is refused before the rename. On failure `m_committed` stays false, so
    // the destructor still removes the staging folder and resets the model's path.
    if (QFileInfo::exists(target) || !QDir().rename(m_folder, target))
        return followingFailure(VorletError::PersistenceError, m_folder + u" could not be moved to "_s + target);
    m_committed = true;
    m_site.setStagingFolder({});
    QDir().rmdir(stagingRootPath()); // only when empty
    return {};
}

} // namespace Vorlet::Following
