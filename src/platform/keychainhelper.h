#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>

namespace Vorlet {

// The program's secrets (site keys, service credentials, the API passcode) as items of the
// user's secret store, one item per account, all under serviceName(). There is no plain-text
// fallback: without a secret service every operation fails.
//
// Every operation comes in two forms: a coroutine for the GUI thread, and a blocking form (it
// runs a local event loop until the secret service answers) for start-up code, workers and
// synchronous callers. Both give the secret service's answer: a save or deletion that did not
// happen is an error (KeyManagerSavingKeyError, KeyManagerDeletingKeyError), never success.
class KeychainHelper final
{
    Q_DISABLE_COPY_MOVE(KeychainHelper)
public:
    // Runs the node's command line with these arguments and gives its exit status; an error
    // when the program cannot be started.
    using NodeCommand = std::function<Result<int>(const QStringList &arguments)>;

    static KeychainHelper &shared();

    // The service named by the environment variable serviceVariable when set (so that programs
    // sharing one secret store, the tests, keep their items apart); otherwise the organisation
    // prefix (application's organisation domain) + ".Vorlet", or the built-in default service
    // name when the application has none.
    static QString serviceName();
    static constexpr char defaultServiceName[] = "app.vorlet.Vorlet";
    static constexpr char serviceVariable[] = "VORLET_KEYCHAIN_SERVICE";

    [[nodiscard]] Result<> saveData(const QByteArray &data, const QString &account);
    // KeyManagerSavingKeyError for an empty text; nothing is stored then.
    [[nodiscard]] Result<> saveString(const QString &text, const QString &account);
    // Removing an account that has no item counts as done.
    [[nodiscard]] Result<> remove(const QString &account);
    QCoro::Task<Result<>> saveDataAsync(QByteArray data, QString account);
    QCoro::Task<Result<>> saveStringAsync(QString text, QString account);
    QCoro::Task<Result<>> removeAsync(QString account);

    // KeyManagerLoadingKeyError when there is no item.
    [[nodiscard]] Result<QByteArray> loadData(const QString &account);
    [[nodiscard]] bool exists(const QString &account);
    QCoro::Task<Result<QByteArray>> loadDataAsync(QString account);
    QCoro::Task<bool> existsAsync(QString account);

    // Key transfers between the node's keystore and the secret store. The private key passes
    // through a file that only this user can read, in a private folder under the temporary
    // folder, removed on every path.
    // A transfer of a key while another transfer of the same key runs fails at once.
    // MissingVorletKeyError when the secret store has no item for keyName; IPFSError when the
    // node refused the key and its keystore does not hold one of that name either.
    [[nodiscard]] Result<> importKeyFromKeychain(const QString &keyName, const NodeCommand &run);
    // IPFSError when the node's export fails; the secret store is then unchanged.
    // KeyManagerSavingKeyError when the secret store did not take the key.
    [[nodiscard]] Result<> exportKeyToKeychain(const QString &keyName, const NodeCommand &run);
    // Writes "<sanitized fileName>.pem" into directory and gives its path;
    // KeyManagerExportingKeyExistsError when that file exists.
    [[nodiscard]] Result<QString> exportKeyToFile(const QString &fileName, const QString &keyName,
                                                  const QString &directory, const NodeCommand &run);

    static constexpr char keyFormat[] = "pem-pkcs8-cleartext";

    // Removes the folders of key transfers an earlier run left behind; done once when the
    // helper is first used. Gives how many it removed.
    static int sweepLeftoverKeyFiles();

private:
    KeychainHelper();
};

} // namespace Vorlet
