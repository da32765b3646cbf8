#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <QStringList>

namespace Vorlet::WalletConnect {

// What this client knows of a peer application: shown to the other side when pairing.
struct AppMetadata
{
    QString name;
    QString description;
    QString url;
    QStringList icons;
    QString nativeRedirect;

    QJsonObject toJson() const;
    static AppMetadata fromJson(const QJsonObject &object);
};

// A pairing: the topic both sides read, the peer once it is known and its expiry. The topic's
// symmetric key is a secret and is not part of the record.
struct Pairing
{
    QString topic;
    qint64 expiry = 0; // seconds since the epoch
    bool active = false;
    AppMetadata peer;

    QJsonObject toJson() const;
    static Pairing fromJson(const QJsonObject &object);
};

// A CAIP-10 account: "eip155:1:0xab…".
struct Account
{
    QString ns;
    QString reference;
    QString address;

    // Nothing unless the text has exactly three non-empty parts; an eip155 address must be
    // "0x" and 40 hex digits.
    static std::optional<Account> parse(const QString &text);
    QString toString() const { return ns + u':' + reference + u':' + address; }
};

// A settled session with a wallet. Its symmetric key lives in the secret store.
struct Session
{
    QString topic;
    QString pairingTopic;
    AppMetadata peer;
    QString peerPublicKey; // hex
    QString selfPublicKey; // hex
    QJsonObject requiredNamespaces;
    QJsonObject optionalNamespaces;
    QJsonObject namespaces;
    QJsonObject sessionProperties;
    qint64 expiry = 0;

    QList<Account> accounts() const;
    QJsonObject toJson() const;
    static Session fromJson(const QJsonObject &object);
};

// A request sent over a session, kept until it expires.
struct RequestRecord
{
    qint64 id = 0;
    QString topic;
    QString method;
    QJsonValue params;
    QString chainId;
    qint64 expiry = 0;

    QJsonObject toJson() const;
    static RequestRecord fromJson(const QJsonObject &object);
};

} // namespace Vorlet::WalletConnect

Q_DECLARE_METATYPE(Vorlet::WalletConnect::Session)
