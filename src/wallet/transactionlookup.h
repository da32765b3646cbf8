#pragma once

#include "ethereumchainid.h"
#include "lookeduptransaction.h"
#include "printline.h"

#include <platform/result.h>

#include <QJsonObject>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace Vorlet::Wallet {

// Looks a sent transaction up by its hash ("eth_getTransactionByHash") on a chain's JSON-RPC
// endpoint, a fresh client per lookup.
class TransactionLookup final
{
public:
    // The endpoints are settings; the public ones when a setting is empty.
    static constexpr char mainnetEndpointKey[] = "VorletWalletMainnetRPCURLKey";
    static constexpr char sepoliaEndpointKey[] = "VorletWalletSepoliaRPCURLKey";
    static QUrl endpoint(EthereumChainId chain);

    // The transaction, or nothing when the endpoint knows no transaction of that hash. A hash
    // that is not "0x" and 64 hexadecimal digits, a transport failure, an error reply or a
    // result that does not decode fail (each printed as "Error: " and the reason).
    static QCoro::Task<Result<std::optional<LookedUpTransaction>>>
    getTransaction(QString hash, EthereumChainId chain, PrintLine print);

    // The fields of a result object, each checked: hash of 32 bytes, sender and (unless null)
    // recipient of 20, the value as a quantity, the input as bytes.
    [[nodiscard]] static Result<LookedUpTransaction> parse(const QJsonObject &result);
};

} // namespace Vorlet::Wallet
