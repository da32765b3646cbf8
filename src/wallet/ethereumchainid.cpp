/*
 * Maps numeric ids and CAIP-2 texts to the chains of the enum, and a chain to its name.
 */
#include "ethereumchainid.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Vorlet::Wallet {

QString chainName(EthereumChainId chain)
{
    return chain == EthereumChainId::Sepolia ? u"sepolia"_s : u"mainnet"_s;
}

std::optional<EthereumChainId> chainFromId(qint64 id)
{
    if (id == qint64(EthereumChainId::Mainnet))
        return EthereumChainId::Mainnet;
    if (id == qint64(EthereumChainId::Sepolia))
        return EthereumChainId::Sepolia;
    return std::nullopt;
}

std::optional<EthereumChainId> chainFromCaip2(const QString &caip2)
{
    // Eighteen digits at most always fit a qint64. "eip155:01" fails the pattern, while "eip155:5"
    // matches it and is turned away by chainFromId().
    static const QRegularExpression form(u"^eip155:([1-9][0-9]{0,17})$"_s);
    const QRegularExpressionMatch match = form.match(caip2);
    if (!match.hasMatch())
        return std::nullopt;
    return chainFromId(match.captured(1).toLongLong());
}

} // namespace Vorlet::Wallet
