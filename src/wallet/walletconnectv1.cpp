/*
 * Passes the events of a version 1 connection on to its delegate and, at a disconnect, clears the
 * saved settings entry and the wallet address.
 */
#include "walletconnectv1.h"

#include <store/vorletstore.h>

#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace Vorlet::Wallet {

QString WalletConnectV1Session::toString() const
{
    const QString accounts = walletAccounts ? walletAccounts->join(u", "_s) : u"none"_s;
    return u"WalletConnect 1 session with "_s + (peerName.isEmpty() ? u"a wallet"_s : peerName)
           + u", accounts: "_s + accounts;
}

WalletConnectV1::WalletConnectV1(WalletConnectDelegate &delegate, Store::VorletStore &store,
                                 QString sessionKey)
    : m_delegate(delegate), m_store(store), m_sessionKey(std::move(sessionKey))
{}

void WalletConnectV1::failedToConnect()
{
    m_delegate.failedToConnect();
}

void WalletConnectV1::didConnectSession(const WalletConnectV1Session &session)
{
    // Stored before the delegate is told, because WalletManager::didConnect reads the accounts
    // back through session().
    m_session = session;
    m_delegate.didConnect();
}

void WalletConnectV1::didDisconnect()
{
    // An entry an earlier version left under the key goes too.
    QSettings().remove(m_sessionKey);
    // The callback captures the store and not `this`, so the wrapper may be destroyed before it
    // runs.
    QTimer::singleShot(0, &m_store, [store = QPointer<Store::VorletStore>(&m_store)] {
        if (store)
            store->setWalletAddress(QString());
    });
}

} // namespace Vorlet::Wallet
