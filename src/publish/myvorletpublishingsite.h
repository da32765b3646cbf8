#pragma once

#include "publishingsite.h"

#include <QPointer>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Publish {

// One of the user's sites, as publishing sees it. Each change of the publishing flag recounts
// the status manager; records are written with the site's save.
class MyVorletPublishingSite final : public PublishingSite
{
public:
    explicit MyVorletPublishingSite(Model::MyVorletModel *site);

    QString keyName() const override;
    QString ipns() const override;
    QString name() const override;
    bool isRebuilding() const override;
    void setPublishing(bool publishing) override;
    SiteServiceSettings services() const override;
    QString publicFolder() const override;
    std::optional<QString> lastPublishedCID() const override;
    QUrl browserURL() const override;
    QUrl lastPublishedCIDURL() const override;
    Result<> saveFilebasePin(QString requestId, QString cid) override;
    Result<> saveLastPublished(QDateTime when, QString cid) override;
    QCoro::Task<> sendPublishedNotification(QString cid) override;

private:
    QPointer<Model::MyVorletModel> m_site;
    QString m_keyName; // kept: the site object may go while its publish finishes
    QString m_ipns;
    QString m_name;
};

} // namespace Vorlet::Publish
