/*
 * Adapts a site model to the interface that publishing works with, holding it weakly so that a
 * publish can outlast it. The key name, IPNS name and display name are copied at construction and
 * stay readable afterwards. Other record values come from the live model; once it is gone they
 * read as unset, empty or false, and the saves fail with siteGone().
 */
#include "myvorletpublishingsite.h"

#include <publish/lifecycle/myvorletlifecycle.h>
#include "publishednotification.h"
#include "vorletstatusmanager.h"

#include <model/myvorletmodel.h>

using namespace Qt::StringLiterals;
using namespace Vorlet::Model;

namespace Vorlet::Publish {

static Result<> siteGone()
{
    return fail(VorletError::VorletNotExistsError, ErrorCode::NotFound, u"The site no longer exists."_s);
}

// The site must not be null: it is dereferenced at once for the copies.
MyVorletPublishingSite::MyVorletPublishingSite(MyVorletModel *site)
    : m_site(site), m_keyName(site->idString()), m_ipns(site->record().ipns), m_name(site->name())
{}

QString MyVorletPublishingSite::keyName() const
{
    return m_keyName;
}

QString MyVorletPublishingSite::ipns() const
{
    return m_ipns;
}

// A rename during a publish shows as long as the model lives; after that the name from
// construction is used.
QString MyVorletPublishingSite::name() const
{
    return m_site ? m_site->name() : m_name;
}

bool MyVorletPublishingSite::isRebuilding() const
{
    return m_site && m_site->isRebuilding();
}

void MyVorletPublishingSite::setPublishing(bool publishing)
{
    if (m_site)
        m_site->setPublishing(publishing);
    // Outside the check, so the recount also happens when the model went before its flag could be
    // cleared.
    VorletStatusManager::shared().updateStatus();
}

SiteServiceSettings MyVorletPublishingSite::services() const
{
    if (!m_site)
        return {};
    const MyVorletRecord &r = m_site->record();
    // Filled by position: the order must match the fields of SiteServiceSettings, and swapping two
    // of the same type would still compile.
    return {r.nodewardEnabled, r.nodewardDomain, r.nodewardAPIKey, r.filebaseEnabled, r.filebasePinName,
            r.filebaseAPIToken, r.filebasePinCID, r.stasheryEnabled, r.stasheryAPIEndpoint};
}

QString MyVorletPublishingSite::publicFolder() const
{
    return MyVorletModel::libraryFolderPath(u"Public"_s) + u'/' + m_keyName;
}

std::optional<QString> MyVorletPublishingSite::lastPublishedCID() const
{
    return m_site ? m_site->record().lastPublishedCID : std::nullopt;
}

QUrl MyVorletPublishingSite::browserURL() const
{
    return m_site ? m_site->browserURL().value_or(QUrl()) : QUrl();
}

QUrl MyVorletPublishingSite::lastPublishedCIDURL() const
{
    return m_site ? m_site->lastPublishedCIDURL().value_or(QUrl()) : QUrl();
}

Result<> MyVorletPublishingSite::saveFilebasePin(QString requestId, QString cid)
{
    if (!m_site)
        return siteGone();
    m_site->update([&](MyVorletRecord &r) {
        r.filebaseRequestID = requestId;
        r.filebasePinCID = cid;
    });
    return saveMyVorlet(*m_site);
}

Result<> MyVorletPublishingSite::saveLastPublished(QDateTime when, QString cid)
{
    if (!m_site)
        return siteGone();
    m_site->update([&](MyVorletRecord &r) {
        r.lastPublished = when;
        r.lastPublishedCID = cid;
    });
    return saveMyVorlet(*m_site);
}

QCoro::Task<> MyVorletPublishingSite::sendPublishedNotification(QString cid)
{
    if (!m_site)
        co_return;
    // Read before the await, so the model is not touched once this coroutine may have been
    // suspended.
    const QString name = m_site->name();
    const QString avatar = m_site->publicAvatarPath();
    co_await Publish::sendPublishedNotification(m_keyName, name, avatar, cid);
}

} // namespace Vorlet::Publish
