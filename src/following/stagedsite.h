#pragma once

#include <platform/result.h>

#include <QString>

namespace Vorlet::Following {

class FollowingVorletModel;

// The hidden folder a new followed site is built in (".FollowingStaging/<ID>" in the library
// root, on the same disk as "Following"). commit() moves it into "Following" after its last
// write; a site never committed leaves nothing behind.
class StagedSite final
{
    Q_DISABLE_COPY_MOVE(StagedSite)
public:
    // Points the site's paths at the staging folder and makes it with its "Articles".
    explicit StagedSite(FollowingVorletModel &site);
    ~StagedSite();

    [[nodiscard]] Result<> prepared() const { return m_prepared; }
    // Moves the folder into "Following"; the site's paths name it there from then on.
    [[nodiscard]] Result<> commit();

    static QString stagingRootPath();

private:
    FollowingVorletModel &m_site;
    QString m_folder;
    Result<> m_prepared;
    bool m_committed = false;
};

} // namespace Vorlet::Following
