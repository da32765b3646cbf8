/*
 * Forwards the wallet manager's calls to the pairing and sign parts of an owned WalletConnect
 * client. The constructor ties the signals of the sign and sign-in engines straight to the signals
 * of WalletClient, so their events reach the manager without a slot in between. The adapter keeps
 * no session or pairing state of its own, and results and errors pass through unchanged.
 */
#include "walletconnectclientadapter.h"

#include <walletconnect/walletconnectclient.h>

namespace Vorlet::Wallet {

WalletConnectClientAdapter::WalletConnectClientAdapter(
    std::unique_ptr<WalletConnect::WalletConnectClient> client, QObject *parent)
    : WalletClient(parent), m_client(std::move(client))
{
    // The client is dereferenced at once, so a null pointer must not be passed in. Events the
    // engines emit before this point are not forwarded.
    WalletConnect::SignEngine &sign = m_client->sign();
    connect(&sign, &WalletConnect::SignEngine::sessionSettled, this, &WalletClient::sessionSettled);
    connect(&sign, &WalletConnect::SignEngine::sessionDeleted, this, &WalletClient::sessionDeleted);
    connect(&sign, &WalletConnect::SignEngine::sessionRejected, this, &WalletClient::sessionRejected);
    connect(&sign, &WalletConnect::SignEngine::sessionEvent, this, &WalletClient::sessionEvent);
    connect(&sign, &WalletConnect::SignEngine::sessionResponse, this, &WalletClient::sessionResponse);
    connect(&m_client->auth(), &WalletConnect::AuthEngine::authResponse, this, &WalletClient::authResponse);
}

// Defined here, where the included header makes WalletConnectClient a complete type, as unique_ptr
// needs to delete it.
WalletConnectClientAdapter::~WalletConnectClientAdapter() = default;

QList<WalletConnect::Pairing> WalletConnectClientAdapter::pairings() const
{
    return m_client->pairing().pairings();
}

QCoro::Task<Result<>> WalletConnectClientAdapter::ping(QString pairingTopic)
{
    return m_client->pairing().ping(std::move(pairingTopic));
}

QCoro::Task<Result<>> WalletConnectClientAdapter::disconnectPairing(QString pairingTopic)
{
    return m_client->pairing().disconnect(std::move(pairingTopic));
}

QList<WalletConnect::Session> WalletConnectClientAdapter::sessions() const
{
    return m_client->sign().sessions();
}

QCoro::Task<Result<>> WalletConnectClientAdapter::disconnectSession(QString topic)
{
    return m_client->sign().disconnect(std::move(topic));
}

Result<> WalletConnectClientAdapter::cleanup()
{
    return m_client->sign().cleanup();
}

std::optional<WalletConnect::RequestRecord> WalletConnectClientAdapter::history(qint64 id) const
{
    return m_client->sign().history(id);
}

} // namespace Vorlet::Wallet
