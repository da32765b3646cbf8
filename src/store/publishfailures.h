#pragma once

#include <platform/result.h>

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <optional>

namespace Vorlet::Model {
class MyVorletModel;
}

namespace Vorlet::Store {

class SitePublishing;
class VorletStore;

// What keeps an own site from being published, on its sidebar row: the problems of its last
// build (kept beside its record, so a restart shows them and publishes nothing) and the reason
// its last publish failed. Also the end of a user's action on a site, whose failure is shown
// on the site's row or in the main window's alert.
class PublishFailures final
{
    Q_DISABLE_COPY_MOVE(PublishFailures)
public:
    // Keeps a site's build problems with its records whenever they change.
    PublishFailures(VorletStore &store, SitePublishing &publishing);

    QString buildProblem(const Model::MyVorletModel &site) const;
    QString publishFailure(const Model::MyVorletModel &site) const;
    // An empty message clears the failure; a failure while the site has a build problem is
    // that problem's, which the row shows already.
    void note(const Model::MyVorletModel &site, const QString &message);
    // On record while a publish runs: one that the application's end cuts off is done again.
    void keepUnderway(const Model::MyVorletModel &site, bool underway);
    // The publish failures and build problems kept with the sites' records by an earlier run,
    // shown again; a build or publish the end of that run cut off is done again.
    void restore();

    QCoro::Task<> finishSiteAction(QString what, QPointer<Model::MyVorletModel> site, QCoro::Task<Result<>> action);
    QCoro::Task<> finishAlertedAction(QString what, QString failureTitle, QCoro::Task<Result<>> action);

private:
    // Runs `action` as unfinished work named `what`: its failure, logged, while the store is there.
    QCoro::Task<std::optional<Error>> failureOf(QString what, QCoro::Task<Result<>> action);
    // Writes the site's build problems beside its record.
    void keepBuildProblem(const QUuid &id);
    // Builds again a site whose last build the end of the process cut off.
    QCoro::Task<> rebuildCutOff(QPointer<Model::MyVorletModel> site);

    VorletStore &m_store;
    SitePublishing &m_publishing;
    // The message of each site's failed last publish, by id.
    QHash<QUuid, QString> m_failures;
};

} // namespace Vorlet::Store
