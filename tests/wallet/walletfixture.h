#pragma once

// The wallet manager on a scripted client, with its printed lines collected, the shared store
// and a private "Wallets" folder; addresses and topics are fresh per test so that items in the
// shared secret store never meet.

#include "scriptedclient.h"

#include <wallet/walletmanager.h>

#include <Namewell/address.h>
#include <platform/jsonsettings.h>
#include <platform/keychainhelper.h>
#include <store/storeservices.h>
#include <store/vorletstore.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

#include <QCoroTask>

namespace WalletFixture {

// Test folders and settings, and a loaded store without a library.
inline std::unique_ptr<Vorlet::Store::VorletStore> setUpTestCase(const QString &name)
{
    QCoreApplication::setOrganizationName(QStringLiteral("VorletTests"));
    QCoreApplication::setApplicationName(name);
    QStandardPaths::setTestModeEnabled(true);
    Vorlet::installSettingsFormat();
    QSettings().clear();
    auto store = std::make_unique<Vorlet::Store::VorletStore>(Vorlet::Store::StoreServices{});
    if (!store->isLoaded())
        QSignalSpy(store.get(), &Vorlet::Store::VorletStore::loaded).wait(10000);
    return store;
}

// The test classes' shared store, made by their initTestCase with setUpTestCase.
class WalletTestCase : public QObject
{
protected:
    Vorlet::Store::VorletStore &store() { return *m_store; }
    std::unique_ptr<Vorlet::Store::VorletStore> m_store;
};

// Between tests: no wallet, the QR code flag raised so that its lowering shows, not ready.
inline void resetWallet(Vorlet::Store::VorletStore &store)
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QSettings().remove(QString::fromLatin1(Vorlet::Wallet::WalletManager::lastActiveWalletAddressKey));
    store.setWalletAddress(QString());
    store.setIsShowingWalletConnectV2QRCode(true);
    store.setWalletConnectV2Ready(false);
}

inline QString freshHex(int digits)
{
    QByteArray seed = QUuid::createUuid().toRfc4122();
    QByteArray out;
    while (out.size() * 2 < digits) {
        seed = QCryptographicHash::hash(seed, QCryptographicHash::Sha256);
        out += seed;
    }
    return QString::fromLatin1(out.toHex().left(digits));
}

inline QString freshAddress()
{
    return QStringLiteral("0x") + Vorlet::Namewell::Address::checksum(freshHex(40));
}

inline Vorlet::WalletConnect::Session session(const QString &address, const QString &chain = QStringLiteral("eip155:1"))
{
    Vorlet::WalletConnect::Session s;
    s.topic = freshHex(64);
    s.pairingTopic = freshHex(64);
    s.peer.name = QStringLiteral("Test Wallet");
    s.expiry = 2'000'000'000;
    if (!address.isEmpty())
        s.namespaces = QJsonObject{{QStringLiteral("eip155"),
                                    QJsonObject{{QStringLiteral("accounts"), QJsonArray{QString(chain + u':' + address)}}}}};
    return s;
}

struct Harness
{
    explicit Harness(Vorlet::Store::VorletStore &store,
                     QVariantMap info = {{QStringLiteral("WALLETCONNECTV2_PROJECT_ID"), QStringLiteral("test-project")}})
        : store(store), manager(store, options(std::move(info)))
    {}

    Vorlet::Wallet::WalletManager::Options options(QVariantMap info)
    {
        Vorlet::Wallet::WalletManager::Options o;
        o.info = std::move(info);
        o.makeClient = [this](const QString &, const Vorlet::WalletConnect::AppMetadata &)
            -> Vorlet::Result<std::unique_ptr<Vorlet::Wallet::WalletClient>> {
            if (!pending)
                return Vorlet::fail(Vorlet::ErrorCode::Invalid, QStringLiteral("made twice"));
            return std::unique_ptr<Vorlet::Wallet::WalletClient>(std::move(pending));
        };
        o.print = [this](const QString &line) { lines.append(line); };
        o.lookupDelays = {std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
        o.walletsFolder = wallets.path();
        return o;
    }

    bool printed(const QString &line) const { return lines.contains(line); }
    bool printedStart(const QString &start) const
    {
        for (const QString &line : lines) {
            if (line.startsWith(start))
                return true;
        }
        return false;
    }

    Vorlet::Store::VorletStore &store;
    QTemporaryDir wallets;
    QStringList lines;
    // The client: scripted before the set-up, owned by the manager after it.
    std::unique_ptr<ScriptedClient> pending = std::make_unique<ScriptedClient>();
    ScriptedClient *client = pending.get();
    Vorlet::Wallet::WalletManager manager;
};

} // namespace WalletFixture
