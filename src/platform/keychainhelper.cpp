#include "keychainhelper.h"

#include "filename.h"
#include "standardfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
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
    return QCoreApplication::translate("Vorlet", text);
}

KeychainHelper &KeychainHelper::shared()
{
    static KeychainHelper helper;
    return helper;
}

QString KeychainHelper::serviceName()
{
    const QString prefix = QCoreApplication::organizationDomain();
    if (prefix.isEmpty())
        return QString::fromLatin1(defaultServiceName);
    return prefix + u".Vorlet"_s;
}

void KeychainHelper::saveData(const QByteArray &data, const QString &account)
{
    auto *job = new QKeychain::WritePasswordJob(serviceName());
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    job->setBinaryData(data);
    QObject::connect(job, &QKeychain::Job::finished, job, [account](QKeychain::Job *finished) {
        if (finished->error() != QKeychain::NoError) // the account names the item, never its value
            qCWarning(lcKeychain).noquote() << "Saving" << account << "failed:" << finished->errorString();
    });
    job->start();
}

Result<> KeychainHelper::saveString(const QString &text, const QString &account)
{
    if (text.isEmpty())
        return fail(VorletError::KeyManagerSavingKeyError, ErrorCode::Invalid,
                    tr("An empty secret cannot be saved."));
    saveData(text.toUtf8(), account);
    return {};
}

void KeychainHelper::remove(const QString &account)
{
    auto *job = new QKeychain::DeletePasswordJob(serviceName());
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(account);
    QObject::connect(job, &QKeychain::Job::finished, job, [account](QKeychain::Job *finished) {
        if (finished->error() != QKeychain::NoError && finished->error() != QKeychain::EntryNotFound)
            qCDebug(lcKeychain).noquote() << "Deleting" << account << "failed:" << finished->errorString();
    });
    job->start();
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
    const ErrorCode code = job.error() == QKeychain::EntryNotFound ? ErrorCode::NotFound : ErrorCode::Io;
    return fail(VorletError::KeyManagerLoadingKeyError, code,
                tr("The secret \"%1\" is not in the keychain.").arg(account),
                account + u": "_s + job.errorString());
}

Result<QByteArray> KeychainHelper::loadData(const QString &account)
{
    // The secret-service client answers a job only on the thread its first job ran on: a read
    // asked for on a worker (the library load reads every site's credentials in parallel) runs
    // on the application's thread, which keeps its event loop going meanwhile.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        Result<QByteArray> result;
        QMetaObject::invokeMethod(
            app, [&] { result = loadData(account); }, Qt::BlockingQueuedConnection);
        return result;
    }
    const auto job = readJob(account);
    QEventLoop loop;
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    return readResult(*job, account);
}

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

// A folder only this user can enter, removed with everything in it when it goes out of scope.
static Result<std::unique_ptr<QTemporaryDir>> privateFolder()
{
    auto folder = std::make_unique<QTemporaryDir>(StandardFolders::temporaryPath() + u"/key-XXXXXX"_s);
    if (!folder->isValid())
        return fail(ErrorCode::Io, tr("Could not create a temporary folder."), folder->errorString());
    QFile::setPermissions(folder->path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

static Result<QString> keyFilePath(const QTemporaryDir &folder, const QString &baseName)
{
    if (baseName.isEmpty() || baseName == u"."_s || baseName == u".."_s || baseName.contains(u'/')
        || baseName.contains(u'\\') || baseName.contains(QChar(0)))
        return fail(ErrorCode::Invalid, tr("\"%1\" is not a valid key name.").arg(baseName));
    return folder.filePath(baseName + u".pem"_s);
}

static Result<> writePrivateFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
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
    if (*status != 0) // e.g. the keystore already holds a key of that name: it keeps its own
        qCDebug(lcKeychain).noquote() << "key import of" << keyName << "exited with status" << *status;
    return {};
}

Result<> KeychainHelper::exportKeyToKeychain(const QString &keyName, const NodeCommand &run)
{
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
    if (key.isEmpty())
        return fail(VorletError::IPFSError, ErrorCode::Node,
                    tr("The IPFS node exported an empty key for \"%1\".").arg(keyName));
    saveData(key, keyName);
    return {};
}

Result<QString> KeychainHelper::exportKeyToFile(const QString &fileName, const QString &keyName,
                                                const QString &directory, const NodeCommand &run)
{
    const QString name = sanitizedFileName(fileName);
    const auto folder = privateFolder();
    if (!folder)
        return fail(folder.error());
    const Result<QString> temporary = keyFilePath(**folder, name);
    if (!temporary)
        return fail(temporary.error());
    const QString target = QDir(directory).filePath(name + u".pem"_s);
    if (QFile::exists(target))
        return fail(VorletError::KeyManagerExportingKeyExistsError, ErrorCode::Invalid,
                    tr("The file \"%1\" already exists.").arg(target));
    if (const Result<> exported = exportFromNode(keyName, *temporary, run); !exported)
        return fail(exported.error());
    if (!QFile::copy(*temporary, target))
        return fail(ErrorCode::Io, tr("Could not write the file \"%1\".").arg(target), target);
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

} // namespace Vorlet
