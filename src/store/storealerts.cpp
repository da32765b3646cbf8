#include "storealerts.h"

#include "storelog.h"
#include "tr.h"
#include "vorletstore.h"

#include <platform/loadproblems.h>

namespace Vorlet::Store {

using namespace Qt::StringLiterals;

void StoreAlerts::showLibraryUnavailable(const Error &error)
{
    // Without its library the store still works: empty lists, the reason in the alert, and
    // the jobs running, so a library chosen later in the settings is served at once.
    const QString message = VorletStore::loadFailurePrefix + error.message;
    qCWarning(lcVorletStore).noquote() << message << error.detail;
    m_store.showAlert(VorletStore::tr("Library Not Available"), message);
}

void StoreAlerts::showLoadProblems()
{
    const QStringList problems = LoadProblems::take(); // the loaders logged each one
    if (problems.isEmpty() || m_loadProblemsShown)
        return;
    m_loadProblemsShown = true;
    constexpr qsizetype listed = 8;
    QStringList lines = problems.mid(0, listed);
    if (problems.size() > listed)
        lines.append(Tr::tr("and %n more", nullptr, int(problems.size() - listed)));
    m_store.showAlert(Tr::tr("Some Items Could Not Be Loaded"),
                      Tr::tr("These could not be read and are left out until they are repaired or removed: %1.")
                          .arg(lines.join(u"; "_s)));
}

} // namespace Vorlet::Store
