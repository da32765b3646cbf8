#pragma once

#include <platform/result.h>

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace Vorlet::Publish {

// The site's settings of the outside services, as publishing reads them.
struct SiteServiceSettings
{
    std::optional<bool> nodewardEnabled;
    std::optional<QString> nodewardDomain;
    std::optional<QString> nodewardAPIKey;
    std::optional<bool> filebaseEnabled;
    std::optional<QString> filebasePinName;
    std::optional<QString> filebaseAPIToken;
    std::optional<QString> filebasePinCID;
    std::optional<bool> stasheryEnabled;
    std::optional<QString> stasheryAPIEndpoint;
};

// One of the user's own sites as publishing sees it: what it reads of the record, and the
// changes it makes. Main thread only.
class PublishingSite
{
public:
    virtual ~PublishingSite() = default;
    virtual QString keyName() const = 0; // the id as upper-case UUID text
    virtual QString ipns() const = 0;    // the IPNS name the site's key must have
    virtual QString name() const = 0;
    virtual bool isRebuilding() const = 0;
    virtual void setPublishing(bool publishing) = 0; // followed by a recount of the status
    virtual SiteServiceSettings services() const = 0;
    virtual QString publicFolder() const = 0; // "Public/<id>" under the library
    virtual std::optional<QString> lastPublishedCID() const = 0;
    virtual QUrl browserURL() const = 0;          // empty when the site has none
    virtual QUrl lastPublishedCIDURL() const = 0; // empty when the site has none
    // Set the fields and write the record; on failure the fields keep their new values.
    virtual Result<> saveFilebasePin(QString requestId, QString cid) = 0;
    virtual Result<> saveLastPublished(QDateTime when, QString cid) = 0;
    virtual QCoro::Task<> sendPublishedNotification(QString cid) = 0;
};

} // namespace Vorlet::Publish
