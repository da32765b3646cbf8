/*
 * Declares the adapter that owns a WalletConnect client and offers it to the manager as a
 * WalletClient, with access to the client itself for other callers.
 */
#pragma once

#include "walletclient.h"

#include <memory>

namespace Vorlet::WalletConnect {
// A forward declaration is enough for the unique_ptr member as long as the destructor is defined
// in the source file.
class WalletConnectClient;
}

namespace Vorlet::Wallet {

// The application's WalletConnect 2 client behind the manager's interface.
class WalletConnectClientAdapter final : public WalletClient
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WalletConnectClientAdapter)
public:
    explicit WalletConnectClientAdapter(std::unique_ptr<WalletConnect::WalletConnectClient> client,
                                        QObject *parent = nullptr);
    ~WalletConnectClientAdapter() override;

    // The reference is valid only while the adapter lives.
    WalletConnect::WalletConnectClient &client() { return *m_client; }

    QList<WalletConnect::Pairing> pairings() const override;
    QCoro::Task<Result<>> ping(QString pairingTopic) override;
    QCoro::Task<Result<>> disconnectPairing(QString pairingTopic) override;
    QList<WalletConnect::Session> sessions() const override;
    QCoro::Task<Result<>> disconnectSession(QString topic) override;
    Result<> cleanup() override;
    std::optional<WalletConnect::RequestRecord> history(qint64 id) const override;

private:
    std::unique_ptr<WalletConnect::WalletConnectClient> m_client;
};

} // namespace Vorlet::Wallet
