#pragma once

#include <platform/result.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace Vorlet::Wallet {

// One transaction the user sent through the connected wallet (a tip with a memo), kept as
// "Wallets/<from>/<id>.json" in the library.
class EthereumTransaction final
{
public:
    static constexpr qint64 mainnet = 1;
    static constexpr qint64 sepolia = 11155111;

    // Checks and normalises the hash (32 bytes, stored as lower-case hex with "0x") and the
    // addresses (20 bytes, stored in EIP-55 case; an empty recipient stays empty).
    [[nodiscard]] static Result<EthereumTransaction>
    make(const QString &id, qint64 chainId, const QString &from, const QString &to,
         std::optional<QString> toEns, qint64 amount, const QString &memo,
         QDateTime created = QDateTime::currentDateTimeUtc());

    const QString &id() const { return m_id; }
    qint64 chainId() const { return m_chainId; }
    const QString &from() const { return m_from; }
    const QString &to() const { return m_to; }
    const std::optional<QString> &toEns() const { return m_toEns; }
    qint64 amount() const { return m_amount; } // hundredths of an ether
    const QString &memo() const { return m_memo; }
    const QDateTime &created() const { return m_created; }

    // The folder "Wallets" under the library root, made when missing.
    static QString walletsPath();
    // Writes the record atomically to its file under `walletsPath`, or under `walletsFolder`.
    [[nodiscard]] Result<QString> save(const QString &walletsFolder = {}) const;

    QUrl explorerUrl() const;
    // "1.23 Ξ", "0.05 SΞ" (Sepolia), "GΞ" for chain 5; integer arithmetic throughout.
    QString amountText() const;
    // The ENS name, else the address as its first five characters, "..." and its last four.
    QString recipientLabel() const;

    QJsonObject toJson() const;
    [[nodiscard]] static Result<EthereumTransaction> fromJson(const QJsonObject &object);

private:
    QString m_id;
    qint64 m_chainId = mainnet;
    QString m_from;
    QString m_to;
    std::optional<QString> m_toEns;
    qint64 m_amount = 0;
    QString m_memo;
    QDateTime m_created;
};

} // namespace Vorlet::Wallet
