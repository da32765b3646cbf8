#pragma once

#include "ethereumchainid.h"
#include "printline.h"
#include "walletclient.h"
#include "walletconnectv1.h"
#include "wctransaction.h"

#include <walletconnect/cacao.h>
#include <walletconnect/clientrecords.h>

#include <platform/result.h>

#include <QList>
#include <QObject>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Vorlet::Store {
class VorletStore;
}

namespace Vorlet::Wallet {

struct LookedUpTransaction;

// The program's WalletConnect 2 session manager: once set up it follows the client's sessions,
// restores the last active wallet by a ping, takes a verified sign-in as the connected address
// (its pairing topic kept in the secret store under that address) and records the transactions
// the wallet reports as sent, looked up on the session's chain. It mirrors the wallet into the
// store's wallet fields. GUI thread only.
class WalletManager final : public QObject, public WalletConnectDelegate
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WalletManager)
public:
    static constexpr char lastActiveWalletAddressKey[] = "VorletLastActiveWalletAddressKey";
    static constexpr char projectIdKey[] = "WALLETCONNECTV2_PROJECT_ID";
    static constexpr char enabledKey[] = "WALLETCONNECTV2_ENABLED";

    // The result of the last sign-in.
    struct SigningState
    {
        enum class Kind { None, Signed, Error };
        Kind kind = Kind::None;
        std::optional<WalletConnect::Cacao> cacao; // Signed
        Error error;                               // Error
    };

    using ClientFactory = std::function<Result<std::unique_ptr<WalletClient>>(
        const QString &projectId, const WalletConnect::AppMetadata &metadata)>;

    struct Options
    {
        QVariantMap info = infoDictionary(); // the project id
        ClientFactory makeClient = defaultClientFactory();
        PrintLine print;                     // debugPrint when unset
        // The pauses before each lookup of a sent transaction.
        QList<std::chrono::milliseconds> lookupDelays = {std::chrono::seconds(10), std::chrono::seconds(30),
                                                         std::chrono::seconds(60)};
        QString walletsFolder; // the library's "Wallets" when empty
    };

    // Made on first use, on the shared store, with the build's information dictionary.
    static WalletManager &shared();
    WalletManager(Store::VorletStore &store, Options options, QObject *parent = nullptr);
    ~WalletManager() override;

    // The build's values of "WALLETCONNECTV2_ENABLED" and "WALLETCONNECTV2_PROJECT_ID" (CMake
    // options of the same names, off and empty by default).
    static QVariantMap infoDictionary();
    static WalletConnect::AppMetadata appMetadata();
    // The application's client: the relay of the settings, its store under the data folder.
    static ClientFactory defaultClientFactory();

    // The launch step: only a Boolean true under "WALLETCONNECTV2_ENABLED" sets the manager up;
    // a failure is printed and the launch goes on.
    static void launchStep(const QVariantMap &info,
                           const std::function<WalletManager &()> &manager = &WalletManager::shared);

    // WalletConnectV2ProjectIDMissingError without a project id; nothing is configured then.
    [[nodiscard]] Result<> setupWalletConnectV2();
    bool isSetUp() const { return m_client != nullptr; }
    WalletClient *client() const { return m_client.get(); }

    QString connectionTitle() const;
    // Disconnects the current session, forgets every session, disconnects every pairing and the
    // last active wallet's pairing and forgets that wallet. Every failure is printed.
    QCoro::Task<> disconnect();
    // Run by the set-up; nothing without a client.
    QCoro::Task<> restoreLastActiveWallet();

    const std::optional<WalletConnect::Session> &session() const { return m_session; }
    const SigningState &state() const { return m_state; }
    // The WalletConnect 1 connection; nothing makes one.
    WalletConnectV1 *walletConnect() const { return m_walletConnect.get(); }
    void setWalletConnect(std::unique_ptr<WalletConnectV1> connection);

    void failedToConnect() override;
    void didConnect() override;

    // Makes the sent-transaction record of a looked-up transaction and saves it; gives the
    // file's path (empty when nothing was saved, which is printed).
    QString saveTransaction(const LookedUpTransaction &transaction, EthereumChainId chain);

    // The text forms of the printed lines: topics shortened, never a key.
    static QString shortTopic(const QString &topic);
    static QString describe(const WalletConnect::Session &session);

Q_SIGNALS:
    void sessionChanged();
    void stateChanged();
    void transactionSaved(const QString &path);
    // A follow-up of a response ended, with or without a record.
    void followUpFinished();

private:
    void onSessionSettled(const WalletConnect::Session &session);
    void onSessionDeleted(const QString &topic, const QString &reason);
    void onSessionRejected(qint64 proposalId, const QString &reason);
    void onSessionEvent(const QString &name, const QJsonValue &data, const QString &topic,
                        const QString &chainId);
    void onSessionResponse(const WalletConnect::SessionResponse &response);
    void onAuthResponse(const WalletConnect::AuthResponse &response);

    QCoro::Task<> forgetWallet();
    QCoro::Task<> keepPairingTopic(QString topic, QString address);
    QCoro::Task<> followUpTransaction(QJsonValue value, EthereumChainId chain, WCTransaction request);
    QCoro::Task<> disconnectLastActiveWallet(QString address);
    void setSession(std::optional<WalletConnect::Session> session);
    void setState(SigningState state);
    // Runs `change` after the current handler has returned, as the store's changes are made.
    void later(std::function<void()> change);
    void print(const QString &line) const;

    Store::VorletStore &m_store;
    Options m_options;
    std::unique_ptr<WalletClient> m_client;
    std::unique_ptr<WalletConnectV1> m_walletConnect;
    SigningState m_state;
    std::optional<WalletConnect::Session> m_session;
};

} // namespace Vorlet::Wallet
