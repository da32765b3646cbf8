#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <optional>

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Wallet {

// What a WalletConnect 1 connection tells its owner.
class WalletConnectDelegate
{
public:
    virtual ~WalletConnectDelegate() = default;
    virtual void failedToConnect() = 0;
    virtual void didConnect() = 0;
};

// A WalletConnect 1 session, as far as this program reads it: the connection address and the
// accounts of the wallet, when the wallet sent its information. The bridge key is not kept.
struct WalletConnectV1Session
{
    QString url;
    std::optional<QStringList> walletAccounts;
    QString peerName;
    QString toString() const;
};

// The wrapper of one WalletConnect 1 connection: it answers the client's connection events,
// keeps the connected session in memory and tells its delegate. The version 1 bridges are shut
// down, so nothing makes one and there is no protocol behind it; a session is never written to
// the settings (it carries the bridge's key).
class WalletConnectV1 final
{
    Q_DISABLE_COPY_MOVE(WalletConnectV1)
public:
    WalletConnectV1(WalletConnectDelegate &delegate, Store::VorletStore &store, QString sessionKey);

    const std::optional<WalletConnectV1Session> &session() const { return m_session; }
    const QString &sessionKey() const { return m_sessionKey; }

    // The client's five events.
    void failedToConnect();
    void didConnectToUrl() {}
    void didConnectSession(const WalletConnectV1Session &session);
    void didDisconnect();
    void didUpdateSession() {}

private:
    WalletConnectDelegate &m_delegate;
    Store::VorletStore &m_store;
    QString m_sessionKey;
    std::optional<WalletConnectV1Session> m_session;
};

} // namespace Vorlet::Wallet
