#pragma once

#include <platform/result.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Vorlet::Wallet {

// The transaction object of an "eth_sendTransaction" request as wallet connections carry it
// (with the EIP-2930 access list and the EIP-1559 fees). Quantities stay text as received.
struct WCTransaction
{
    struct AccessListItem
    {
        QString address;
        QStringList storageKeys;
        friend bool operator==(const AccessListItem &, const AccessListItem &) = default;
    };

    QString from;
    std::optional<QString> to;
    QString data;
    std::optional<QString> gas;
    std::optional<QString> gasPrice;
    std::optional<QString> value;
    std::optional<QString> nonce;
    std::optional<QString> type;
    std::optional<QList<AccessListItem>> accessList;
    std::optional<QString> chainId;
    std::optional<QString> maxPriorityFeePerGas;
    std::optional<QString> maxFeePerGas;

    friend bool operator==(const WCTransaction &, const WCTransaction &) = default;

    // Absent fields are left out.
    QJsonObject toJson() const;
    // "from" and "data" are required texts; an optional key may be missing or null, else it must
    // have its type; an access-list entry needs "address" and "storageKeys". Other keys are
    // ignored.
    [[nodiscard]] static Result<WCTransaction> fromJson(const QJsonObject &object);
};

} // namespace Vorlet::Wallet
