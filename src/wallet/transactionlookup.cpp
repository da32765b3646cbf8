/*
 * Fetches one transaction by hash from a chain's JSON-RPC endpoint and decodes it field by field.
 * getTransaction checks the hash, asks the address given by endpoint, sorts the reply into
 * failure, unknown or found, and hands a found object to parse. An unknown transaction is a
 * success with an empty optional, which lets the caller tell "not there yet" from an error.
 */
#include "transactionlookup.h"

#include "hextext.h"

#include <Namewell/address.h>
#include <Namewell/ethereumapi.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace Vorlet::Wallet {

static tl::unexpected<Error> undecodable(const QString &detail)
{
    return fail(ErrorCode::Parse, u"The transaction could not be read."_s, detail);
}

// A value that is not a string reads as empty text, which bytesFromHex refuses. The checksum is
// computed on the digits without "0x", so the prefix is put back afterwards.
static std::optional<QString> addressFrom(const QJsonValue &value)
{
    const std::optional<QByteArray> bytes = bytesFromHex(value.toString(), 20);
    if (!bytes)
        return std::nullopt;
    return u"0x"_s + Namewell::Address::checksum(QString::fromLatin1(bytes->toHex()));
}

// The setting is read on each call, so a changed endpoint applies from the next lookup. A chain
// other than Sepolia uses the mainnet endpoint.
QUrl TransactionLookup::endpoint(EthereumChainId chain)
{
    const bool sepolia = chain == EthereumChainId::Sepolia;
    const QString key = QString::fromLatin1(sepolia ? sepoliaEndpointKey : mainnetEndpointKey);
    const QString configured = QSettings().value(key).toString();
    if (!configured.isEmpty())
        return QUrl(configured);
    return QUrl(sepolia ? u"https://ethereum-sepolia-rpc.publicnode.com"_s
                        : u"https://ethereum-rpc.publicnode.com"_s);
}

Result<LookedUpTransaction> TransactionLookup::parse(const QJsonObject &result)
{
    LookedUpTransaction transaction;
    const std::optional<QByteArray> hash = bytesFromHex(result.value(u"hash"_s).toString(), 32);
    if (!hash)
        return undecodable(u"hash is not 32 bytes"_s);
    transaction.hash = *hash;
    const std::optional<QString> from = addressFrom(result.value(u"from"_s));
    if (!from)
        return undecodable(u"from is not an address"_s);
    transaction.from = *from;
    const QJsonValue to = result.value(u"to"_s);
    // A transaction that creates a contract has a null recipient, which stays unset. A recipient
    // that is present but unreadable fails the whole parse instead of passing for a missing one.
    if (!to.isNull() && !to.isUndefined()) {
        transaction.to = addressFrom(to);
        if (!transaction.to)
            return undecodable(u"to is not an address"_s);
    }
    const std::optional<Namewell::UInt256> value = quantityFromHex(result.value(u"value"_s).toString());
    if (!value)
        return undecodable(u"value is not a quantity"_s);
    transaction.value = *value;
    const std::optional<QByteArray> input = bytesFromHex(result.value(u"input"_s).toString());
    if (!input)
        return undecodable(u"input is not hexadecimal bytes"_s);
    transaction.input = *input;
    return transaction;
}

// The arguments are taken by value because the coroutine still needs them after it suspends.
// `print` is called without a test, so it must hold a function.
QCoro::Task<Result<std::optional<LookedUpTransaction>>>
TransactionLookup::getTransaction(QString hash, EthereumChainId chain, PrintLine print)
{
    // A malformed hash is refused before any request is sent, with ErrorCode::Invalid.
    // WalletManager::followUpTransaction relies on that code to stop trying again.
    if (!bytesFromHex(hash, 32)) {
        print(u"Error: not a transaction hash: "_s + hash.left(80));
        co_return fail(ErrorCode::Invalid, u"The transaction hash is not valid."_s, hash.left(80));
    }
    const Namewell::EthereumAPI client(endpoint(chain));
    QJsonArray params;
    params.append(hash);
    const Namewell::NameResult<Namewell::JSONRPCResponse> reply =
        co_await client.request(u"eth_getTransactionByHash"_s, params);
    Result<std::optional<LookedUpTransaction>> outcome;
    if (!reply) {
        outcome = fail(ErrorCode::Network, u"The chain's endpoint did not answer."_s, reply.error().detail);
    } else if (reply->isError()) {
        // QJsonDocument holds only an object or an array, so the error value is wrapped in an
        // array to be written out.
        outcome = fail(ErrorCode::Network, u"The chain's endpoint refused the lookup."_s,
                       QString::fromUtf8(QJsonDocument(QJsonArray{reply->value}).toJson(QJsonDocument::Compact)));
    } else if (reply->value.isNull()) {
        outcome = std::optional<LookedUpTransaction>();
    } else if (!reply->value.isObject()) {
        outcome = undecodable(u"the result is not an object"_s);
    } else if (Result<LookedUpTransaction> parsed = parse(reply->value.toObject()); !parsed) {
        outcome = fail(parsed.error());
    } else {
        print(u"Transaction on "_s + chainName(chain) + u": "_s + parsed->from + u" -> "_s
              + parsed->to.value_or(QString()) + u' ' + parsed->value.decimalString());
        outcome = std::optional<LookedUpTransaction>(*parsed);
    }
    // Failures after the request are printed here in one place; the hash check above has printed
    // its own and returned.
    if (!outcome)
        print(u"Error: "_s + outcome.error().message + u" ("_s + outcome.error().detail + u')');
    co_return outcome;
}

} // namespace Vorlet::Wallet
