#pragma once

#include "authengine.h"
#include "clientstore.h"
#include "pairingengine.h"
#include "peerchannel.h"
#include "relayclient.h"
#include "signengine.h"

#include <platform/result.h>

#include <QObject>
#include <QSet>

#include <memory>

namespace Vorlet::WalletConnect {

// The whole client as the application uses it: one relay connection with its pairing, sign
// and sign-in parts, restored from its store at start and saved after every change.
class WalletConnectClient final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WalletConnectClient)
public:
    struct Options
    {
        QString projectId;
        QUrl relayUrl;
        AppMetadata metadata;
        QString storeFolder;
        QString accountPrefix = QStringLiteral("WalletConnect");
    };

    // Loads the store (a damaged file is an error; nothing is overwritten), restores every
    // pairing and session whose key is in the secret store and opens the relay.
    [[nodiscard]] static Result<std::unique_ptr<WalletConnectClient>> create(const Options &options);
    ~WalletConnectClient() override;

    RelayClient &relay() { return *m_relay; }
    PairingEngine &pairing() { return *m_pairing; }
    SignEngine &sign() { return *m_sign; }
    AuthEngine &auth() { return *m_auth; }

private:
    WalletConnectClient(const Options &options, RelayIdentity identity);
    void restore(const ClientStore::State &state);
    void persist();

    ClientStore m_store;
    std::unique_ptr<RelayClient> m_relay;
    std::unique_ptr<PeerChannel> m_channel;
    std::unique_ptr<PairingEngine> m_pairing;
    std::unique_ptr<SignEngine> m_sign;
    std::unique_ptr<AuthEngine> m_auth;
    QSet<QString> m_storedKeys; // topics whose key is in the secret store
};

} // namespace Vorlet::WalletConnect
