#pragma once

#include <platform/result.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>

namespace Vorlet::Model {
class MyVorletModel;
}

// An own site as the store loads it: the folder on a worker thread without the credentials,
// which are restored afterwards on the GUI thread (the secret store is not read from several
// threads at once).
namespace Vorlet::Publish::StoredSite {

[[nodiscard]] Result<Model::MyVorletModel *> load(const QString &folder);
// The site's credentials from the secret store into its record; nothing when the site went meanwhile.
QCoro::Task<> restoreCredentials(QPointer<Model::MyVorletModel> site);

} // namespace Vorlet::Publish::StoredSite
