#pragma once

#include <QString>

#include <optional>

namespace Vorlet::Wallet {

// The chains the wallet works with; the raw value is the chain id.
enum class EthereumChainId : qint64 {
    Mainnet = 1,
    Sepolia = 11155111,
};

// "mainnet" or "sepolia", as log lines name the chain.
QString chainName(EthereumChainId chain);
// Only the two chain ids name a chain.
std::optional<EthereumChainId> chainFromId(qint64 id);
// A CAIP-2 chain ("eip155:1", "eip155:11155111"); nothing for any other text.
std::optional<EthereumChainId> chainFromCaip2(const QString &caip2);

} // namespace Vorlet::Wallet
