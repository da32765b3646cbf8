/*
 * Drives an update check as a chain of PackageKit transactions, one per step. A check refreshes
 * the package lists, then lists the updates, and stops at an answer; installing is a separate
 * step, taken only from the Available state. The current state decides what the end of a
 * transaction means, so it is set before each transaction starts. Every state change and every
 * progress report is announced through one signal, and listeners read the details back.
 */
#include "updatecheck.h"

#include "tr.h"

#include <platform/packagekittransaction.h>

#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace Vorlet::App {

static Q_LOGGING_CATEGORY(lcUpdateCheck, "VorletUpdateCheck")

UpdateCheck::UpdateCheck(QDBusConnection bus, InstalledPackage package, QString database, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_package(std::move(package))
    , m_database(std::move(database))
{
}

UpdateCheck::~UpdateCheck() = default;

bool UpdateCheck::isRunning() const
{
    return m_state == State::Refreshing || m_state == State::Looking || m_state == State::Installing;
}

void UpdateCheck::setState(State state)
{
    // Stored before the signal goes out, so that listeners reading the state see the new one.
    m_state = state;
    Q_EMIT changed();
}

void UpdateCheck::check()
{
    if (isRunning())
        return;
    // Forgets the earlier answer: an id left over would make the new check end as Available even
    // when no update is listed.
    m_available.clear();
    m_availableId.clear();
    m_error.clear();
    m_failedInstalling = false;
    setState(State::Refreshing);
    run(u"RefreshCache"_s, {false});
}

void UpdateCheck::install()
{
    if (m_state != State::Available)
        return;
    m_error.clear();
    setState(State::Installing);
    // Only from sources the system trusts; the system asks the user as it does for any update.
    run(u"UpdatePackages"_s,
        {QVariant::fromValue(quint64(PackageKitTransaction::FlagOnlyTrusted)), QStringList{m_availableId}},
        {u"interactive=true"_s});
}

void UpdateCheck::cancel()
{
    if (!isRunning())
        return;
    // Cancelling is asynchronous here: the state stays as it is until the transaction finishes.
    // Without a running transaction nothing would report back, so the state is set directly.
    if (m_transaction && m_transaction->isRunning()) {
        m_transaction->cancel(); // its end comes as Cancelled
        return;
    }
    setState(State::Cancelled);
}

void UpdateCheck::run(const QString &method, const QVariantList &arguments, const QStringList &hints)
{
    // A transaction works for one step only. The old one is deleted later rather than at once,
    // since this may be running inside its finished signal.
    if (m_transaction)
        m_transaction->deleteLater();
    m_percentage = -1;
    auto *transaction = new PackageKitTransaction(m_bus, this);
    transaction->setHints(hints);
    m_transaction = transaction;
    connect(transaction, &PackageKitTransaction::package, this, &UpdateCheck::onPackage);
    connect(transaction, &PackageKitTransaction::percentageChanged, this, [this](int percentage) {
        m_percentage = percentage;
        Q_EMIT changed();
    });
    connect(transaction, &PackageKitTransaction::finished, this, &UpdateCheck::stepFinished);
    transaction->start(method, arguments);
}

void UpdateCheck::onPackage(const PackageKitPackage &package)
{
    // GetUpdates lists every package with an update; only ours counts. One the system holds
    // back is not offered.
    if (m_state != State::Looking || package.name() != m_package.name
        || package.info == PackageKitTransaction::InfoBlocked)
        return;
    // The full id is what the installation asks for; the version is for display. Should several
    // entries match, the last one stands.
    m_availableId = package.id;
    m_available = package.version();
}

void UpdateCheck::stepFinished()
{
    // Only the current transaction may move the state on; a late end of a replaced one is ignored.
    auto *transaction = qobject_cast<PackageKitTransaction *>(sender());
    if (!transaction || transaction != m_transaction)
        return;
    const Result<> outcome = transaction->outcome();
    transaction->deleteLater();
    if (!outcome) {
        if (outcome.error().code == ErrorCode::Cancelled) {
            setState(State::Cancelled);
            return;
        }
        qCDebug(lcUpdateCheck).noquote() << "failed:" << outcome.error().detail;
        m_error = outcome.error().message;
        // Read before the state becomes Failed, which would hide the step that failed.
        m_failedInstalling = m_state == State::Installing;
        setState(State::Failed);
        return;
    }
    switch (m_state) {
    case State::Refreshing:
        // Looking must be set before the listing starts, because packages reported in any other
        // state are dropped.
        setState(State::Looking);
        run(u"GetUpdates"_s, {QVariant::fromValue(quint64(PackageKitTransaction::FilterNone))});
        return;
    case State::Looking: {
        // Installed meanwhile (by the software centre, say): the version dpkg has now.
        const QString installed = InstalledPackage::installedVersion(m_package.name, m_database);
        // An empty answer keeps the version known so far.
        if (!installed.isEmpty())
            m_package.version = installed;
        setState(m_availableId.isEmpty() ? State::UpToDate : State::Available);
        return;
    }
    case State::Installing: {
        // Read again so that the window names the version now installed, not the one it replaced.
        const QString installed = InstalledPackage::installedVersion(m_package.name, m_database);
        if (!installed.isEmpty())
            m_package.version = installed;
        setState(State::Installed);
        return;
    }
    default:
        return;
    }
}

} // namespace Vorlet::App
