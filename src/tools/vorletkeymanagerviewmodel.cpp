/*
 * Gathers the rows of the key manager and moves keys between the node's keystore, the keychain and
 * files. A reload rebuilds the rows from the store, then asks the node for its key names and the
 * keychain about each row; the checks for the toolbar read those cached answers. Sync, import and
 * export copy what they need from the selected row and do the blocking work on a worker. The model
 * may be deleted while a coroutine waits, so members are used after a wait only once a QPointer
 * has been tested.
 */
#include "vorletkeymanagerviewmodel.h"

#include "tr.h"

#include <model/myvorletmodel.h>
#include <model/notificationcenter.h>
#include <model/notificationnames.h>
#include <platform/debugprint.h>
#include <platform/keychainhelper.h>
#include <platform/poolwork.h>
#include <store/vorletstore.h>

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

namespace Vorlet::Tools {

// A key file is a few hundred bytes; anything far larger is not one.
static constexpr qint64 maxKeyFileSize = 64 * 1024;

// The node's command line as the keychain helper takes it: the exit status only.
static KeychainHelper::NodeCommand statusOnly(Store::NodeCommandLine commandLine)
{
    // A call that fails stays an error, while a command that ran and ended with a non-zero status
    // comes back as a success holding that number. The receiver has to look at both.
    return [commandLine = std::move(commandLine)](const QStringList &arguments) -> Result<int> {
        const Result<Ipfs::IPFSCommandResult> result = commandLine(arguments);
        if (!result)
            return fail(result.error());
        return result->status;
    };
}

VorletKeyManagerViewModel::VorletKeyManagerViewModel(Store::VorletStore &store, Store::NodeCommandLine commandLine,
                                                     QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_commandLine(std::move(commandLine))
{
    // With the default filled in here, the later uses can call m_commandLine without testing it.
    if (!m_commandLine)
        m_commandLine = [](const QStringList &arguments) {
            return Ipfs::IPFSCommand(arguments).run(std::chrono::seconds(60));
        };
    connect(&Model::NotificationCenter::instance(), &Model::NotificationCenter::posted, this,
            [this](const QString &name) {
                // The task is not awaited: QCoro starts it at once and it goes on by itself after
                // this handler returns.
                if (name == Model::NotificationName::keyManagerReloadUI)
                    reloadKeys();
            });
}

VorletKeyManagerViewModel &VorletKeyManagerViewModel::shared()
{
    // Created at the first call and never deleted, so a reference handed out stays good until the
    // process ends.
    static auto *model = new VorletKeyManagerViewModel(Store::VorletStore::shared());
    return *model;
}

void VorletKeyManagerViewModel::setSelectedKeyItemID(const QUuid &id)
{
    if (m_selectedKeyItemID == id)
        return;
    m_selectedKeyItemID = id;
    Q_EMIT selectionChanged();
}

std::optional<VorletKeyItem> VorletKeyManagerViewModel::selectedItem() const
{
    if (m_selectedKeyItemID.isNull())
        return std::nullopt;
    // An id kept from before a reload matches no row, which gives the same answer as no selection.
    for (const VorletKeyItem &item : m_keys) {
        if (item.id == m_selectedKeyItemID)
            return item;
    }
    return std::nullopt;
}

// Answers from the last listing, not from the node, so it can lag behind a change made elsewhere.
bool VorletKeyManagerViewModel::isInKeystore(const VorletKeyItem &item) const
{
    return m_keysInKeystore.contains(item.keyName);
}

bool VorletKeyManagerViewModel::isInKeychain(const VorletKeyItem &item) const
{
    return m_keysInKeychain.contains(item.keyName);
}

// One side must hold the key to serve as the source. It is also true when both do; syncKey then
// copies nothing and only reloads.
bool VorletKeyManagerViewModel::canSync() const
{
    const std::optional<VorletKeyItem> item = selectedItem();
    return item && (isInKeystore(*item) || isInKeychain(*item));
}

// The keychain plays no part: a key found only there can be synced or imported from a file.
bool VorletKeyManagerViewModel::canImport() const
{
    const std::optional<VorletKeyItem> item = selectedItem();
    return item && !isInKeystore(*item);
}

bool VorletKeyManagerViewModel::canExport() const
{
    const std::optional<VorletKeyItem> item = selectedItem();
    return item && isInKeystore(*item);
}

QCoro::Task<> VorletKeyManagerViewModel::reloadKeys()
{
    // Several requests during one reload lead to a single further round. Such a caller resumes at
    // once, before the new data is there.
    if (m_refreshing) {
        m_reloadAgain = true; // the running reload goes round once more
        co_return;
    }
    // The loop condition tests this first, because m_reloadAgain is gone if the model was deleted
    // during the round.
    const QPointer<VorletKeyManagerViewModel> self(this);
    do {
        // Cleared before the round, so that a request arriving during its waits is kept; clearing
        // it afterwards would lose that request.
        m_reloadAgain = false;
        co_await reloadOnce();
    } while (self && m_reloadAgain);
}

// The key names of a "key list" output: one per line, without "self".
static QStringList keystoreNames(const QByteArray &output)
{
    QStringList names;
    // Blanks are cut from the two ends of the whole text, not from each line. "self\nABC\n" gives
    // the one name "ABC".
    QString text = QString::fromUtf8(output);
    while (!text.isEmpty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove(0, 1);
    while (!text.isEmpty() && (text.back() == u' ' || text.back() == u'\t'))
        text.chop(1);
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        if (line != u"self"_s)
            names.append(line);
    }
    return names;
}

QCoro::Task<> VorletKeyManagerViewModel::reloadOnce()
{
    const QPointer<VorletKeyManagerViewModel> self(this);
    // The rows are about to get new ids, so the old selection could match nothing any more.
    setSelectedKeyItemID({});
    m_refreshing = true;
    Q_EMIT refreshingChanged();

    QList<VorletKeyItem> rows;
    // The site pointers are used only before the first wait; from then on the coroutine works with
    // the copied rows.
    for (const Model::MyVorletModel *site : m_store.myVorlets()) {
        const QDateTime created = site->record().created;
        rows.append({QUuid::createUuid(), site->id(), site->name(), site->idString(), site->record().ipns, created,
                     created});
    }
    // Sites with the same creation time keep the store's order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const VorletKeyItem &a, const VorletKeyItem &b) { return a.created > b.created; });
    // The new rows are shown at once with the statuses of the previous reload, which still fit
    // because they are looked up by key name. A second keysChanged follows when the statuses are
    // fresh.
    m_keys = rows;
    Q_EMIT keysChanged();

    // The worker gets its own copy, since the member would vanish with the model while the command
    // still runs.
    const Store::NodeCommandLine commandLine = m_commandLine;
    // (g++ 12 destroys a temporary inside a co_await expression twice: keep them in locals.)
    const QFuture<Result<Ipfs::IPFSCommandResult>> listing =
        PoolWork::run([commandLine] { return commandLine({u"key"_s, u"list"_s}); });
    const Result<Ipfs::IPFSCommandResult> listed = co_await listing;
    if (!self)
        co_return;
    // A failed call or a non-zero status leaves the earlier names in place, and the round still
    // goes on to the keychain.
    if (!listed) {
        debugPrint(u"failed to list keys: "_s + listed.error().message + u' ' + listed.error().detail);
    } else if (listed->status == 0) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        (void)utf8.decode(listed->out);
        if (!utf8.hasError())
            m_keysInKeystore = keystoreNames(listed->out);
    }

    // The keychain is asked here, once per row, not every time a row is drawn.
    QSet<QString> inKeychain;
    // The answers collect in a local set, so readers see the old set until the new one is
    // complete.
    for (const VorletKeyItem &row : rows) {
        const bool exists = co_await KeychainHelper::shared().existsAsync(row.keyName);
        if (!self)
            co_return;
        if (exists)
            inKeychain.insert(row.keyName);
    }
    m_keysInKeychain = inKeychain;
    Q_EMIT keysChanged();
    m_refreshing = false;
    Q_EMIT refreshingChanged();
}

QCoro::Task<Result<>> VorletKeyManagerViewModel::syncKey()
{
    const std::optional<VorletKeyItem> item = selectedItem();
    if (!item)
        co_return fail(VorletError::KeyManagerGeneratingKeyError, ErrorCode::Invalid, Tr::tr("No key is selected."));
    const QPointer<VorletKeyManagerViewModel> self(this);
    const QString keyName = item->keyName;
    // The keychain is asked afresh here, whereas the keystore answer below comes from the last
    // reload.
    const bool inKeychain = co_await KeychainHelper::shared().existsAsync(keyName);
    if (!self)
        co_return fail(ErrorCode::Cancelled, Tr::tr("The key manager was closed."));
    const bool inKeystore = isInKeystore(*item);
    if (!inKeychain && !inKeystore)
        co_return fail(VorletError::KeyManagerGeneratingKeyError, ErrorCode::NotFound,
                       Tr::tr("The key is neither in the keystore nor in the keychain."));
    // Stays untouched when both sides hold the key; the reload below follows all the same.
    Result<> copied;
    if (!inKeystore || !inKeychain) {
        const KeychainHelper::NodeCommand run = statusOnly(m_commandLine);
        // Exactly one side lacks the key here, so inKeystore alone picks the direction: true
        // copies to the keychain, false copies from it.
        const QFuture<Result<>> copying = PoolWork::run([run, keyName, inKeystore] {
            return inKeystore ? KeychainHelper::shared().exportKeyToKeychain(keyName, run)
                              : KeychainHelper::shared().importKeyFromKeychain(keyName, run);
        });
        copied = co_await copying;
    }
    if (self)
        co_await reloadKeys();
    co_return copied;
}

// On a worker: the import and its checks. The keychain is touched only once the node holds
// the site's own key.
static Result<> importChecked(const Store::NodeCommandLine &commandLine, const VorletKeyItem &item,
                              const QString &filePath)
{
    const QFileInfo file(filePath);
    if (!file.isFile() || !file.isReadable())
        return fail(VorletError::KeyManagerImportingKeyError, ErrorCode::Io,
                    Tr::tr("The file \"%1\" cannot be read.").arg(file.fileName()), filePath);
    // A file of exactly 65536 bytes still passes; 65537 is refused before the node sees it.
    if (file.size() > maxKeyFileSize)
        return fail(VorletError::KeyManagerImportingKeyError, ErrorCode::Invalid,
                    Tr::tr("The file \"%1\" is not a key file.").arg(file.fileName()), filePath);
    const Store::BackupNode node(commandLine);
    if (const Result<> imported = node.importKey(item.keyName, filePath, QString::fromLatin1(VorletKeyManagerViewModel::keyFormat));
        !imported)
        return fail(VorletError::KeyManagerImportingKeyError, ErrorCode::Node,
                    Tr::tr("The IPFS node refused the key in \"%1\".").arg(file.fileName()), imported.error().detail);
    const Result<std::optional<QString>> id = node.keyId(item.keyName);
    // Any doubt counts as a mismatch: the lookup failed, found no key, the row has no id to
    // compare with, or the ids differ. The order of the tests also guards the dereferences.
    if (!id || !*id || item.keyID.isEmpty() || **id != item.keyID) {
        node.removeKey(item.keyName);
        return fail(VorletError::KeyManagerImportingKeyError, ErrorCode::Invalid,
                    Tr::tr("The key in \"%1\" is not the key of \"%2\".").arg(file.fileName(), item.vorletName),
                    id && *id ? u"imported key id "_s + **id : QString());
    }
    // If this copy fails, the caller gets an error although the key stays in the keystore.
    return node.exportKeyToKeychain(item.keyName);
}

QCoro::Task<Result<>> VorletKeyManagerViewModel::importKey(QString filePath)
{
    const std::optional<VorletKeyItem> item = selectedItem();
    if (!item)
        co_return fail(VorletError::KeyManagerImportingKeyError, ErrorCode::Invalid, Tr::tr("No key is selected."));
    if (isInKeystore(*item))
        co_return fail(VorletError::KeyManagerImportingKeyExistsError, ErrorCode::Invalid,
                       Tr::tr("The keystore already holds this key."));
    const QPointer<VorletKeyManagerViewModel> self(this);
    const Store::NodeCommandLine commandLine = m_commandLine;
    // A copy, because the rows can be replaced by a reload while the worker runs.
    const VorletKeyItem row = *item;
    const QFuture<Result<>> importing =
        PoolWork::run([commandLine, row, filePath] { return importChecked(commandLine, row, filePath); });
    const Result<> imported = co_await importing;
    // Reloads after a failure too, as the node's keystore may have changed by then. This also
    // clears the selection.
    if (self)
        co_await reloadKeys();
    co_return imported;
}

QCoro::Task<Result<QString>> VorletKeyManagerViewModel::exportKey(QString folder)
{
    const std::optional<VorletKeyItem> item = selectedItem();
    if (!item)
        co_return fail(VorletError::KeyManagerImportingKeyError, ErrorCode::Invalid, Tr::tr("No key is selected."));
    const KeychainHelper::NodeCommand run = statusOnly(m_commandLine);
    const QString name = item->vorletName;
    const QString keyName = item->keyName;
    // The lambda holds copies only and no member is used after the wait, so this method needs no
    // QPointer. Neither key store is meant to change, hence no reload.
    const QFuture<Result<QString>> writing = PoolWork::run(
        [run, name, keyName, folder] { return KeychainHelper::shared().exportKeyToFile(name, keyName, folder, run); });
    const Result<QString> written = co_await writing;
    co_return written;
}

} // namespace Vorlet::Tools
