#pragma once

#include "clientrecords.h"
#include "relayidentity.h"

#include <platform/result.h>

#include <QString>

namespace Vorlet::WalletConnect {

// What the client keeps across launches. Only metadata (topics, peers, namespaces, expiry,
// request history) goes into the JSON file, written atomically and readable by this user
// only; every key (topic keys, the relay identity) is an item of the secret store.
class ClientStore final
{
public:
    struct State
    {
        QList<Pairing> pairings;
        QList<Session> sessions;
        QList<RequestRecord> history;
    };

    // `folder` holds "walletconnect.json"; `accountPrefix` names the secret-store items.
    explicit ClientStore(QString folder, QString accountPrefix = QStringLiteral("WalletConnect"));

    QString filePath() const;
    // An empty state when there is no file; a parse error (and nothing changed) for a file that
    // is not ours.
    [[nodiscard]] Result<State> load() const;
    [[nodiscard]] Result<> save(const State &state) const;

    [[nodiscard]] Result<QByteArray> loadSymKey(const QString &topic) const;
    [[nodiscard]] Result<> saveSymKey(const QString &topic, const QByteArray &symKey) const;
    [[nodiscard]] Result<> removeSymKey(const QString &topic) const;
    // The stored relay identity, or a new one stored now.
    [[nodiscard]] Result<RelayIdentity> relayIdentity() const;

private:
    QString account(const QString &kind, const QString &id = {}) const;

    QString m_folder;
    QString m_prefix;
};

} // namespace Vorlet::WalletConnect
