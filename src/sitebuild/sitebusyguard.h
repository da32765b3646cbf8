#pragma once

#include <QPointer>
#include <QUuid>

#include <functional>

namespace Vorlet::Model {
class MyVorletModel;
} // namespace Vorlet::Model

namespace Vorlet::Render {

// Counts a site as busy while it lives: the first guard of a site raises the site's busy flag
// and the last one lowers it, each followed by the status recount. GUI thread only.
class SiteBusyGuard final
{
    Q_DISABLE_COPY_MOVE(SiteBusyGuard)
public:
    SiteBusyGuard(Model::MyVorletModel &site, std::function<void()> updateStatus);
    ~SiteBusyGuard();

private:
    QPointer<Model::MyVorletModel> m_site;
    QUuid m_id;
    std::function<void()> m_updateStatus;
};

} // namespace Vorlet::Render
