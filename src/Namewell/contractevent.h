#pragma once

#include "address.h"
#include "nameerror.h"

#include <QJsonValue>
#include <QStringList>

#include <optional>

namespace Vorlet::Namewell {

// One entry of an eth_getLogs reply; hexadecimal quantities stay text.
struct ContractEvent
{
    std::optional<bool> removed;
    std::optional<Address> address;
    std::optional<QStringList> topics;
    std::optional<QString> data;
    std::optional<QString> blockNumber;
    QString transactionHash;
    std::optional<QString> transactionIndex;
    std::optional<QString> blockHash;
    std::optional<QString> logIndex;

    // Fails with Contract without "transactionHash", with the address error for a bad "address".
    static NameResult<ContractEvent> fromJson(const QJsonValue &json);
};

} // namespace Vorlet::Namewell
