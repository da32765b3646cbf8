/*
 * Stores, reads and deletes secrets through QtKeychain jobs, and moves private keys between the
 * node's keystore, the keychain and files. Each operation builds a job, waits for its finished
 * signal and turns the job's error into a Result; the blocking forms wait in an event loop on the
 * application's thread, the coroutines suspend instead. The key transfers build on the blocking
 * forms: they take a per-key lock, make a private folder, let the node command read or write a
 * file there, and drop both on return. The lock table is shared by the whole process.
 */
#include "keychainhelper.h"

#include "filename.h"
#include "standardfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <QCoroSignal>

#include <qt6keychain/keychain.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace Vorlet {

static Q_LOGGING_CATEGORY(lcKeychain, "VorletKeychainHelper")

static QString tr(const char *text)
{
    // Looks the text up in the "Vorlet" translation context. Callers apply arg() to the result, so
    // the lookup sees the text with its %1 still in place.
    return QCoreApplication::translate("Vorlet", text);
}

KeychainHelper &KeychainHelper::shared()
{
    // Initialising a local static is thread-safe in C++, so when two threads ask first at once,
    // the sweep in the constructor runs once and is over before either can start a transfer.
    static KeychainHelper helper;
    return helper;
}

KeychainHelper::KeychainHelper()
{
    sweepLeftoverKeyFiles();
}

QString KeychainHelper::serviceName()
{
    // Worked out anew for every job. With the variable unset, a job made before the application
    // sets its organisation domain uses a different service from one made after, and neither finds
    // the other's items.
    const QString chosen = qEnvironmentVariable(serviceVariable);
    if (!chosen.isEmpty())
        return chosen;
    const QString prefix = QCoreApplication::organizationDomain();
    if (prefix.isEmpty())
        return QString::fromLatin1(defaultServiceName);
    return prefix + u".Vorlet"_s;
}

static std::unique_ptr<QKeychain::WritePasswordJob> writeJob(const QByteArray &data, const QString &account)
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(KeychainHelper::serviceName());
    // The unique_ptr owns the job. With auto-deletion on, the job would also delete itself after
    // finishing, while the caller still has to read its error and then frees it.
    job->setAutoDelete(false);
    // Makes the job fail when there is no secret service, instead of storing the secret in plain
    // text.
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setBinaryData(data);
    return job;
}

static std::unique_ptr<QKeychain::DeletePasswordJob> deleteJob(const QString &account)
{
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(KeychainHelper::serviceName());
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

// The detail names the account, never the secret, so callers may log it.
static Result<> saveResult(const QKeychain::Job &job, const QString &account)
{
    if (job.error() == QKeychain::NoError)
        return {};
    return fail(VorletError::KeyManagerSavingKeyError, ErrorCode::Io,
                tr("The secret \"%1\" could not be saved in the keychain.").arg(account),
                account + u": "_s + job.errorString());
}

// Deleting what is not there is no failure.
static Result<> removeResult(const QKeychain::Job &job, const QString &account)
{
    // A missing entry leaves the keychain in the state the caller asked for, so removing an
    // account twice succeeds both times.
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        return {};
    return fail(VorletError::KeyManagerDeletingKeyError, ErrorCode::Io,
                tr("The secret \"%1\" could not be removed from the keychain.").arg(account),
                account + u": "_s + job.errorString());
}

// The secret-service client answers a job only on the thread its first job ran on: a blocking
// call made on a worker runs on the application's thread, which keeps its event loop going.
template<typename T, typename Fn>
static bool runOnAppThread(T &result, Fn &&fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    // False means nothing was run and the caller must do the work itself, being on the right
    // thread already or having no application to hand it to. The callers pass a lambda that calls
    // their own method again; on the application's thread that second call gets false here, so
    // there is a single hop.
    if (!app || QThread::currentThread() == app->thread())
        return false;
    // The lambda may use references to the caller's locals because the caller is blocked until it
    // has run. The application's thread must be processing events: if it is itself waiting for
    // this worker, neither goes on.
    QMetaObject::invokeMethod(app, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return true;
}

// Runs the job to its end in a local event loop.
static void runToEnd(QKeychain::Job &job)
{
    // The loop delivers the thread's other events too while it waits, so slots and timers may run,
    // and may call into this class again, before the function returns.
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

static Result<> checkText(const QString &text)
{
    // Refuses just the empty text; blanks pass. saveData() makes no such check, so callers with
    // raw bytes must do their own.
    if (text.isEmpty())
        return fail(VorletError::KeyManagerSavingKeyError, ErrorCode::Invalid,
                    tr("An empty secret cannot be saved."));
    return {};
}

Result<> KeychainHelper::saveData(const QByteArray &data, const QString &account)
{
    // A worker gets its result from the application's thread here; otherwise the code below does
    // the work on the current thread.
    if (Result<> result; runOnAppThread(result, [&] { return saveData(data, account); }))
        return result;
    const auto job = writeJob(data, account);
    runToEnd(*job);
    return saveResult(*job, account);
}

Result<> KeychainHelper::saveString(const QString &text, const QString &account)
{
    if (Result<> checked = checkText(text); !checked)
        return checked;
    return saveData(text.toUtf8(), account);
}

Result<> KeychainHelper::remove(const QString &account)
{
    if (Result<> result; runOnAppThread(result, [&] { return remove(account); }))
        return result;
    const auto job = deleteJob(account);
    runToEnd(*job);
    return removeResult(*job, account);
}

// The arguments are taken by value because the coroutine outlives the call: a reference to a
// caller's temporary could dangle after the first co_await. Unlike the blocking form it does not
// change threads, so it has to be started on the application's thread.
QCoro::Task<Result<>> KeychainHelper::saveDataAsync(QByteArray data, QString account)
{
    const auto job = writeJob(data, account);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    co_return saveResult(*job, account);
}

QCoro::Task<Result<>> KeychainHelper::saveStringAsync(QString text, QString account)
{
    if (Result<> checked = checkText(text); !checked)
        co_return checked;
    QByteArray data = text.toUtf8(); // no temporaries in a co_await expression: g++ 12 destroys them twice
    Result<> saved = co_await saveDataAsync(std::move(data), std::move(account));
    co_return saved;
}

QCoro::Task<Result<>> KeychainHelper::removeAsync(QString account)
{
    const auto job = deleteJob(account);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    co_return removeResult(*job, account);
}

static std::unique_ptr<QKeychain::ReadPasswordJob> readJob(const QString &account)
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(KeychainHelper::serviceName());
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

static Result<QByteArray> readResult(const QKeychain::ReadPasswordJob &job, const QString &account)
{
    if (job.error() == QKeychain::NoError)
        return job.binaryData();
    // The two codes must stay apart: importKeyFromKeychain() turns NotFound into its missing-key
    // error and passes other failures on as they are.
    const ErrorCode code = job.error() == QKeychain::EntryNotFound ? ErrorCode::NotFound : ErrorCode::Io;
    return fail(VorletError::KeyManagerLoadingKeyError, code,
                tr("The secret \"%1\" is not in the keychain.").arg(account),
                account + u": "_s + job.errorString());
}

Result<QByteArray> KeychainHelper::loadData(const QString &account)
{
    // A read asked for on a worker (the library load reads every site's credentials in
    // parallel) runs on the application's thread.
    if (Result<QByteArray> result; runOnAppThread(result, [&] { return loadData(account); }))
        return result;
    const auto job = readJob(account);
    runToEnd(*job);
    return readResult(*job, account);
}

// Reads the whole secret to find out. Any failure gives false, so a keychain that cannot be
// reached looks the same as one without the item.
bool KeychainHelper::exists(const QString &account)
{
    return loadData(account).has_value();
}

QCoro::Task<Result<QByteArray>> KeychainHelper::loadDataAsync(QString account)
{
    const auto job = readJob(account);
    job->start();
    co_await qCoro(job.get(), &QKeychain::Job::finished);
    co_return readResult(*job, account);
}

QCoro::Task<bool> KeychainHelper::existsAsync(QString account)
{
    const Result<QByteArray> data = co_await loadDataAsync(std::move(account));
    co_return data.has_value();
}

// One transfer per key at a time. A second one is refused at once rather than made to wait:
// a transfer may need the GUI thread (the secret service answers there), so waiting could
// block the very thread the first one needs.
class TransferLock final
{
    Q_DISABLE_COPY_MOVE(TransferLock)
public:
    // Taking the lock can fail, so the owner must test the object before going on. The mutex
    // guards just the look at the set, not the transfer, so a refused caller returns at once.
    explicit TransferLock(QString keyName) : m_keyName(std::move(keyName))
    {
        const QMutexLocker locker(&s_mutex);
        if (s_busy.contains(m_keyName))
            return;
        s_busy.insert(m_keyName);
        m_held = true;
    }
    ~TransferLock()
    {
        // A refused lock must leave the set alone. If A holds "site1" and B is refused, B's end
        // would otherwise erase A's entry and let a third transfer in while A is still running.
        if (!m_held)
            return;
        const QMutexLocker locker(&s_mutex);
        s_busy.remove(m_keyName);
    }
    explicit operator bool() const { return m_held; }
    [[nodiscard]] Result<> busy() const
    {
        return fail(ErrorCode::Invalid, tr("The key \"%1\" is being moved already; try again when that is done.").arg(m_keyName));
    }

private:
    // Shared by all locks in the process; s_busy holds the names of the keys now being moved and
    // is touched only with s_mutex held.
    static inline QMutex s_mutex;
    static inline QSet<QString> s_busy;
    QString m_keyName;
    bool m_held = false;
};

int KeychainHelper::sweepLeftoverKeyFiles()
{
    // Folders of transfers that a crash or a kill cut short; each may hold a key in the clear.
    int removed = 0;
    const QDir temporary(StandardFolders::temporaryPath());
    // The pattern must match the folder names made by privateFolder(). It cannot tell a leftover
    // from a folder in use, so the sweep belongs before the first transfer. A folder that cannot
    // be removed wholly is passed over and not counted.
    const QStringList leftovers = temporary.entryList({u"key-*"_s}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString &name : leftovers) {
        if (QDir(temporary.filePath(name)).removeRecursively())
            ++removed;
    }
    if (removed > 0)
        qCInfo(lcKeychain) << "removed" << removed << "key transfer folders left by an earlier run";
    return removed;
}

// A folder only this user can enter, removed with everything in it when it goes out of scope.
static Result<std::unique_ptr<QTemporaryDir>> privateFolder()
{
    // QTemporaryDir replaces the X's with random characters and deletes the folder when destroyed.
    // The caller must therefore keep the pointer for as long as it uses a path inside.
    auto folder = std::make_unique<QTemporaryDir>(StandardFolders::temporaryPath() + u"/key-XXXXXX"_s);
    if (!folder->isValid())
        return fail(ErrorCode::Io, tr("Could not create a temporary folder."), folder->errorString());
    QFile::setPermissions(folder->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

static Result<QString> keyFilePath(const QTemporaryDir &folder, const QString &baseName)
{
    // The name becomes one path component: "site1" gives "site1.pem" in the folder, while
    // "../site1" is refused for its slash and cannot lead outside it.
    if (baseName.isEmpty() || baseName == u"."_s || baseName == u".."_s || baseName.contains(u'/')
        || baseName.contains(u'\\') || baseName.contains(QChar(0)))
        return fail(ErrorCode::Invalid, tr("\"%1\" is not a valid key name.").arg(baseName));
    return folder.filePath(baseName + u".pem"_s);
}

static Result<> writePrivateFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // NewOnly makes the open fail when something has that name already, and passing the
    // permissions to open() means the file does not exist for a moment with wider ones. flush()
    // forces out buffered bytes, so a full disk is reported here and not lost when the file
    // closes.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(data) != data.size() || !file.flush()) {
        return fail(ErrorCode::Io, tr("Could not write the key file."), path + u": "_s + file.errorString());
    }
    return {};
}

static Result<> exportFromNode(const QString &keyName, const QString &path,
                               const KeychainHelper::NodeCommand &run)
{
    const Result<int> status = run({u"key"_s, u"export"_s, keyName, u"-o"_s, path,
                                    u"--format="_s + QString::fromLatin1(KeychainHelper::keyFormat)});
    // Two failures are kept apart: the command could not be run, whose error is passed on, and it
    // ran but gave a status other than 0. The exported file itself is not looked at; callers that
    // need the key read it.
    if (!status)
        return fail(status.error());
    if (*status != 0)
        return fail(VorletError::IPFSError, ErrorCode::Node,
                    tr("The IPFS node could not export the key \"%1\".").arg(keyName),
                    u"key export exited with status "_s + QString::number(*status));
    return {};
}

Result<> KeychainHelper::importKeyFromKeychain(const QString &keyName, const NodeCommand &run)
{
    // Declared before the folder, so it is destroyed after it: the key file is gone by the time
    // another transfer of this key may begin.
    const TransferLock lock(keyName);
    if (!lock)
        return lock.busy();
    // Read before the folder is made, so a key that is not in the keychain leaves nothing on disk.
    Result<QByteArray> data = loadData(keyName);
    if (!data && data.error().code == ErrorCode::NotFound)
        return fail(VorletError::MissingVorletKeyError, ErrorCode::NotFound,
                    tr("The key \"%1\" is not in the keychain.").arg(keyName));
    if (!data)
        return fail(data.error());
    const auto folder = privateFolder();
    if (!folder)
        return fail(folder.error());
    const Result<QString> path = keyFilePath(**folder, keyName);
    if (!path)
        return fail(path.error());
    if (const Result<> written = writePrivateFile(*path, *data); !written)
        return written;
    const Result<int> status = run({u"key"_s, u"import"_s, keyName, *path,
                                    u"--format="_s + QString::fromLatin1(keyFormat)});
    if (!status)
        return fail(status.error());
    if (*status == 0)
        return {};
    // The keystore may already hold a key of that name, and keeps its own: that is no error.
    // Anything else is, or the caller would go on as if the key had been restored.
    qCDebug(lcKeychain).noquote() << "key import of" << keyName << "exited with status" << *status;
    // A trial export shows whether the keystore has a key of this name. It needs a path of its
    // own, such as "site1-present.pem", since "site1.pem" already holds the key from the keychain.
    // The key's bytes are not compared.
    const Result<QString> probe = keyFilePath(**folder, keyName + u"-present"_s);
    if (probe && exportFromNode(keyName, *probe, run))
        return {};
    return fail(VorletError::IPFSError, ErrorCode::Node,
                tr("The IPFS node could not import the key \"%1\".").arg(keyName),
                u"key import exited with status "_s + QString::number(*status));
}

Result<> KeychainHelper::exportKeyToKeychain(const QString &keyName, const NodeCommand &run)
{
    const TransferLock lock(keyName);
    if (!lock)
        return lock.busy();
    const auto folder = privateFolder();
    if (!folder)
        return fail(folder.error());
    const Result<QString> path = keyFilePath(**folder, keyName);
    if (!path)
        return fail(path.error());
    if (const Result<> exported = exportFromNode(keyName, *path, run); !exported)
        return exported;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(ErrorCode::Io, tr("Could not read the exported key."), *path + u": "_s + file.errorString());
    const QByteArray key = file.readAll();
    // A command can end with status 0 and still leave an empty file. Saving that would replace a
    // good key in the keychain with nothing.
    if (key.isEmpty())
        return fail(VorletError::IPFSError, ErrorCode::Node,
                    tr("The IPFS node exported an empty key for \"%1\".").arg(keyName));
    // The keychain is written in this last step alone, so an earlier failure leaves the stored key
    // as it was.
    return saveData(key, keyName);
}

Result<QString> KeychainHelper::exportKeyToFile(const QString &fileName, const QString &keyName,
                                                const QString &directory, const NodeCommand &run)
{
    const TransferLock lock(keyName);
    if (!lock)
        return fail(lock.busy().error());
    const QString name = sanitizedFileName(fileName);
    const auto folder = privateFolder();
    if (!folder)
        return fail(folder.error());
    // Checks the sanitized name once more, so one that came out empty is refused before the node
    // is asked for anything.
    const Result<QString> temporary = keyFilePath(**folder, name);
    if (!temporary)
        return fail(temporary.error());
    const QString target = QDir(directory).filePath(name + u".pem"_s);
    // An early answer that spares the node an export. It does not settle the matter: the file may
    // appear later, and exists() is false for a link whose target is missing. The NewOnly open in
    // writePrivateFile() decides.
    if (QFile::exists(target))
        return fail(VorletError::KeyManagerExportingKeyExistsError, ErrorCode::Invalid,
                    tr("The file \"%1\" already exists.").arg(target));
    // The node writes into the private folder and not straight to the target, so the permissions
    // of the final file are set by this code and not by the node.
    if (const Result<> exported = exportFromNode(keyName, *temporary, run); !exported)
        return fail(exported.error());
    QFile exported(*temporary);
    if (!exported.open(QIODevice::ReadOnly))
        return fail(ErrorCode::Io, tr("Could not read the exported key."), *temporary + u": "_s + exported.errorString());
    // Created here, only for this user, and never over a file or link already there.
    if (const Result<> written = writePrivateFile(target, exported.readAll()); !written) {
        if (QFileInfo(target).exists() || QFileInfo(target).isSymLink())
            return fail(VorletError::KeyManagerExportingKeyExistsError, ErrorCode::Invalid,
                        tr("The file \"%1\" already exists.").arg(target));
        QFile::remove(target);
        return fail(ErrorCode::Io, tr("Could not write the file \"%1\".").arg(target), written.error().detail);
    }
    return target;
}

} // namespace Vorlet
