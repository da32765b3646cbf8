/*
 * Drives one PackageKit transaction over D-Bus without blocking, as a chain of callbacks. start()
 * asks for a transaction object, created() subscribes to its signals and calls the wanted method
 * on it, and called() looks only for a refusal, since the real end arrives as the service's
 * Finished signal. The error code and details reported on the way are kept until onFinished()
 * turns them into an outcome. Refusals, an idle timeout, the loss of the service and a normal end
 * all meet in finish(), where the first to arrive decides the outcome.
 */
#include "packagekittransaction.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>

using namespace Qt::StringLiterals;

namespace Vorlet {

// Gives tr() a fixed context outside the class; translations are looked up under this name, so
// changing it detaches the existing ones.
struct PackageKitTr
{
    Q_DECLARE_TR_FUNCTIONS(Vorlet::PackageKitTransaction)
};

static Q_LOGGING_CATEGORY(lcTransaction, "VorletPackageKitTransaction")

static const QString transactionInterface = u"org.freedesktop.PackageKit.Transaction"_s;
// A call the service takes at once (it answers, then works and signals).
static constexpr int callTimeoutMs = 25'000;
// What the service sends is kept to sizes a person reads.
static constexpr qsizetype maximumTextChars = 2'000;
// A transaction reports its packages: GetUpdates on a large system lists a few thousand.
static constexpr int maximumPackages = 100'000;
// Exit codes of Finished.
enum : uint { ExitSuccess = 1, ExitCancelled = 3, ExitCancelledPriority = 9 };
// Error codes of ErrorCode that the program says in its own words.
enum : uint { ErrorNoNetwork = 2, ErrorTransactionCancelled = 17, ErrorCannotGetLock = 26, ErrorNotAuthorized = 48 };

// Cuts text that came from the service: 2,500 characters become the first 2,000 and an ellipsis,
// while 2,000 or fewer pass unchanged.
static QString bounded(const QString &text)
{
    return text.size() > maximumTextChars ? text.left(maximumTextChars) + u'…' : text;
}

// Falls back on Qt's text for the error type when the error has no message, so the user's sentence
// does not end in nothing.
static QString callError(const QDBusError &error)
{
    const QString words = error.message().isEmpty() ? QDBusError::errorString(error.type()) : error.message();
    return bounded(words);
}

PackageKitTransaction::PackageKitTransaction(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    qRegisterMetaType<PackageKitPackage>();
    m_idle.setSingleShot(true);
    m_idle.setInterval(10 * 60'000);
    // The interval is read when the timer fires, so the detail shows the value set by
    // setIdleTimeout() rather than the ten minutes set above.
    connect(&m_idle, &QTimer::timeout, this, [this] {
        finish(fail(ErrorCode::Timeout, PackageKitTr::tr("The package service stopped answering."),
                    m_method + u": no signal for "_s + QString::number(m_idle.interval()) + u" ms"_s));
    });
}

PackageKitTransaction::~PackageKitTransaction()
{
    // A transaction still running when its owner goes is not left to run on unwatched.
    if (isRunning() && !m_path.isEmpty())
        m_bus.asyncCall(QDBusMessage::createMethodCall(serviceName(), m_path, transactionInterface, u"Cancel"_s));
    // Does nothing when no path was ever received, and merely repeats the disconnection when
    // finish() has already run.
    connectSignals(false);
}

QString PackageKitTransaction::serviceName()
{
    return u"org.freedesktop.PackageKit"_s;
}

// The service watcher and the idle timer are set up before the first call goes out, so a service
// that leaves or falls silent before it has given a path also ends the transaction.
void PackageKitTransaction::start(const QString &method, const QVariantList &arguments)
{
    Q_ASSERT(!m_started);
    m_started = true;
    m_method = method;
    m_arguments = arguments;
    m_serviceWatcher = new QDBusServiceWatcher(serviceName(), m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        finish(fail(ErrorCode::Unsupported, PackageKitTr::tr("The package service stopped."),
                    m_method + u": the service left the bus"_s));
    });
    m_idle.start();
    const QDBusMessage create = QDBusMessage::createMethodCall(serviceName(), u"/org/freedesktop/PackageKit"_s,
                                                               serviceName(), u"CreateTransaction"_s);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(create, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &PackageKitTransaction::created);
}

void PackageKitTransaction::created(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
    // The idle timer or the service watcher may have ended the transaction before this reply;
    // going on would start work after finished() was emitted.
    if (m_done)
        return;
    if (reply.isError()) {
        finish(fail(ErrorCode::Unsupported,
                    PackageKitTr::tr("The package service did not answer: %1").arg(callError(reply.error())),
                    u"CreateTransaction: "_s + reply.error().name()));
        return;
    }
    m_path = reply.value().path();
    qCDebug(lcTransaction).noquote() << m_method << "on" << m_path;
    // cancel() came before there was a path to send Cancel to. The method has not been called yet,
    // so ending here means the requested work never starts.
    if (m_cancelRequested) {
        finish(fail(ErrorCode::Cancelled, PackageKitTr::tr("Cancelled.")));
        return;
    }
    // The signals are subscribed to before the call that makes them is sent: the bus handles
    // our messages in order.
    connectSignals(true);
    // Hints must go out before the method they apply to. Their reply is not watched, so a service
    // that rejects them still gets the method call.
    if (!m_hints.isEmpty()) {
        QDBusMessage hints = QDBusMessage::createMethodCall(serviceName(), m_path, transactionInterface, u"SetHints"_s);
        hints << m_hints;
        m_bus.asyncCall(hints, callTimeoutMs);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), m_path, transactionInterface, m_method);
    call.setArguments(m_arguments);
    // Lets the service have the system ask the user for authorization during the call, instead of
    // having to refuse where consent is needed.
    call.setInteractiveAuthorizationAllowed(true);
    auto *next = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(next, &QDBusPendingCallWatcher::finished, this, &PackageKitTransaction::called);
}

// A reply without an error means only that the request was accepted; the transaction stays running
// until Finished. An error ends it here, because no work was begun that would report an end.
void PackageKitTransaction::called(QDBusPendingCallWatcher *watcher)
{
    watcher->deleteLater();
    const QDBusPendingReply<> reply = *watcher;
    if (m_done || !reply.isError())
        return;
    const QString name = reply.error().name();
    // The first two names are matched by their ending, whatever interface prefix stands before
    // them; a refusal by the bus itself has a fixed full name.
    const bool refused = name.endsWith(u".RefusedByPolicy"_s) || name.endsWith(u".NotAuthorized"_s)
                         || name == u"org.freedesktop.DBus.Error.AccessDenied"_s;
    finish(fail(refused ? ErrorCode::Denied : ErrorCode::Unsupported,
                refused ? PackageKitTr::tr("The system did not allow it: %1").arg(callError(reply.error()))
                        : PackageKitTr::tr("The package service refused the request: %1").arg(callError(reply.error())),
                m_method + u": "_s + name));
}

// One list serves both directions, because a disconnection takes effect only with the same path,
// interface, name and slot as the connection.
void PackageKitTransaction::connectSignals(bool connect)
{
    if (m_path.isEmpty())
        return;
    const auto link = [&](const QString &interface, const QString &name, const char *slot) {
        if (connect)
            m_bus.connect(serviceName(), m_path, interface, name, this, slot);
        else
            m_bus.disconnect(serviceName(), m_path, interface, name, this, slot);
    };
    // SLOT() turns the signatures into text that is matched at run time. A slot whose parameters
    // change must be changed here too, as the compiler does not notice a mismatch.
    link(transactionInterface, u"Package"_s, SLOT(onPackage(uint,QString,QString)));
    link(transactionInterface, u"ErrorCode"_s, SLOT(onErrorCode(uint,QString)));
    link(transactionInterface, u"Finished"_s, SLOT(onFinished(uint,uint)));
    link(u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s,
         SLOT(onPropertiesChanged(QString,QVariantMap,QStringList)));
}

// Only requests the end and never calls finish() itself: created() or onFinished() reports the
// cancellation later. The idle timer keeps running, so a service that stays silent after Cancel
// ends the transaction with Timeout.
void PackageKitTransaction::cancel()
{
    if (!isRunning())
        return;
    m_cancelRequested = true;
    if (m_path.isEmpty())
        return; // the transaction is cancelled as soon as it is made
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(QDBusMessage::createMethodCall(serviceName(), m_path, transactionInterface, u"Cancel"_s),
                        callTimeoutMs),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<> reply = *call;
        // The service may refuse while the step cannot be stopped; its Finished still comes.
        if (reply.isError())
            qCDebug(lcTransaction).noquote() << "Cancel refused:" << reply.error().message();
    });
}

// Restarts the idle countdown from its full interval. The check keeps a late signal from arming
// the timer again after finish() stopped it.
void PackageKitTransaction::stillAnswering()
{
    if (!m_done)
        m_idle.start();
}

// Packages past the 100,000th are dropped without an error, but they still count as a sign of life
// for the idle timer.
void PackageKitTransaction::onPackage(uint info, const QString &packageId, const QString &summary)
{
    stillAnswering();
    if (m_done || ++m_packages > maximumPackages)
        return;
    // The id is cut without an ellipsis, unlike the summary, because name() and version() parse it
    // and no character should be added to it.
    Q_EMIT package(PackageKitPackage{info, packageId.left(maximumTextChars), bounded(summary)});
}

// Keeps the error for onFinished() and does not end the transaction; a later report replaces an
// earlier one. Trimming makes details of spaces alone count as empty there.
void PackageKitTransaction::onErrorCode(uint code, const QString &details)
{
    stillAnswering();
    m_errorCode = code;
    m_errorDetails = bounded(details.trimmed());
}

// A change of another property, or on another interface, emits nothing but still shows that the
// service is alive.
void PackageKitTransaction::onPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                const QStringList &)
{
    stillAnswering();
    if (interface != transactionInterface || !changed.contains(u"Percentage"_s))
        return;
    const uint percentage = changed.value(u"Percentage"_s).toUInt();
    // 42 is passed on as 42, while 101 or more is outside the range and becomes -1, for unknown.
    Q_EMIT percentageChanged(percentage <= 100 ? int(percentage) : -1);
}

void PackageKitTransaction::onFinished(uint exit, uint runtime)
{
    qCDebug(lcTransaction).noquote() << m_method << "finished with" << exit << "after" << runtime << "ms";
    // Success is tested first, so work that completed despite a cancel request or an earlier error
    // report still counts as done.
    if (exit == ExitSuccess) {
        finish({});
        return;
    }
    // A cancel request alone explains a failed exit only if the service reported no error;
    // otherwise that error is told below.
    if (exit == ExitCancelled || exit == ExitCancelledPriority || m_errorCode == ErrorTransactionCancelled
        || (m_cancelRequested && m_errorCode == 0)) {
        finish(fail(ErrorCode::Cancelled, PackageKitTr::tr("Cancelled.")));
        return;
    }
    QString words;
    ErrorCode code = ErrorCode::Unsupported;
    switch (m_errorCode) {
    case ErrorNotAuthorized:
        code = ErrorCode::Denied;
        words = PackageKitTr::tr("The system did not allow it.");
        break;
    case ErrorNoNetwork:
        code = ErrorCode::Network;
        words = PackageKitTr::tr("There is no network connection.");
        break;
    case ErrorCannotGetLock:
        // The apt backend reports other failures of apt under this code too, in its details.
        if (m_errorDetails.isEmpty())
            words = PackageKitTr::tr("Another program is installing or updating packages; try again when it is done.");
        break;
    default:
        break;
    }
    // Details follow the program's own sentence, or stand alone for a code without one. With
    // neither, as for an unlisted code without details, the exit code is named instead.
    if (!m_errorDetails.isEmpty())
        words = words.isEmpty() ? m_errorDetails : words + u' ' + m_errorDetails;
    if (words.isEmpty())
        words = PackageKitTr::tr("The package service could not finish (exit code %1).").arg(exit);
    finish(fail(code, words, m_method + u": exit "_s + QString::number(exit) + u", error "_s
                                 + QString::number(m_errorCode)));
}

// Keeps the promise of a single finished(): later callers return at the check, and their outcome
// is dropped.
void PackageKitTransaction::finish(Result<> outcome)
{
    if (m_done)
        return;
    m_done = true;
    m_idle.stop();
    connectSignals(false);
    if (!outcome)
        qCDebug(lcTransaction).noquote() << "failed:" << outcome.error().detail << outcome.error().message;
    m_outcome = std::move(outcome);
    // Emitted last, so that a receiver already finds outcome() filled in and isRunning() false.
    Q_EMIT finished();
}

} // namespace Vorlet
