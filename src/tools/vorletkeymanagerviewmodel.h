#pragma once

#include "vorletkeyitem.h"

#include <platform/result.h>
#include <store/backup/backupnode.h>

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Tools {

// The state behind the key manager: one row per own site, newest first, the names the node's
// keystore holds and which rows have a copy in the keychain (asked once per reload). Node
// commands run on a worker; reloads never overlap (one asked for meanwhile runs afterwards).
class VorletKeyManagerViewModel final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VorletKeyManagerViewModel)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(QUuid selectedKeyItemID READ selectedKeyItemID WRITE setSelectedKeyItemID NOTIFY selectionChanged)
public:
    static constexpr char keyFormat[] = "pem-pkcs8-cleartext";

    // `commandLine` runs the node's command line (it is called on worker threads); empty means
    // the bundled node.
    explicit VorletKeyManagerViewModel(Store::VorletStore &store, Store::NodeCommandLine commandLine = {},
                                       QObject *parent = nullptr);
    static VorletKeyManagerViewModel &shared();

    [[nodiscard]] bool refreshing() const { return m_refreshing; }
    [[nodiscard]] QUuid selectedKeyItemID() const { return m_selectedKeyItemID; }
    void setSelectedKeyItemID(const QUuid &id);
    [[nodiscard]] const QList<VorletKeyItem> &keys() const { return m_keys; }
    [[nodiscard]] const QStringList &keysInKeystore() const { return m_keysInKeystore; }
    [[nodiscard]] std::optional<VorletKeyItem> selectedItem() const;
    [[nodiscard]] bool isInKeystore(const VorletKeyItem &item) const;
    [[nodiscard]] bool isInKeychain(const VorletKeyItem &item) const;

    // What the toolbar offers for the selected row.
    [[nodiscard]] bool canSync() const;
    [[nodiscard]] bool canImport() const;
    [[nodiscard]] bool canExport() const;

    QCoro::Task<> reloadKeys();
    // Copies the selected key to the side that lacks it, then reloads.
    QCoro::Task<Result<>> syncKey();
    // Imports the key file into the keystore under the selected row's name. The key must be
    // the site's (its id is the site's IPNS name), else it is removed again; only then is the
    // key the node accepted copied into the keychain. Reloads afterwards.
    QCoro::Task<Result<>> importKey(QString filePath);
    // Writes "<site name>.pem" (only this user may read it) into the folder; gives its path.
    QCoro::Task<Result<QString>> exportKey(QString folder);

Q_SIGNALS:
    void refreshingChanged();
    void selectionChanged();
    void keysChanged();

private:
    QCoro::Task<> reloadOnce();

    Store::VorletStore &m_store;
    Store::NodeCommandLine m_commandLine;
    bool m_refreshing = false;
    bool m_reloadAgain = false;
    QUuid m_selectedKeyItemID;
    QList<VorletKeyItem> m_keys;
    QStringList m_keysInKeystore;
    QSet<QString> m_keysInKeychain;
};

} // namespace Vorlet::Tools
