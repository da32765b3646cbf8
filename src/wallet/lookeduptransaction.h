#pragma once

#include "ethereumtransaction.h"

#include <Namewell/uint256.h>
#include <platform/result.h>

#include <QByteArray>
#include <QString>

#include <optional>

namespace Vorlet::Wallet {

// The fields of an "eth_getTransactionByHash" result that a sent-transaction record is made of.
struct LookedUpTransaction
{
    QByteArray hash; // 32 bytes
    QString from;
    std::optional<QString> to;
    Namewell::UInt256 value; // wei
    QByteArray input;

    // The memo is the input read as UTF-8 (else its "0x" hex); the ENS name is taken from a memo
    // naming ".eth" (last ":" piece, first "/" piece); the amount is wei / 10^16 in 256-bit
    // integers, refused above the 64-bit range.
    [[nodiscard]] Result<EthereumTransaction> toRecord(qint64 chainId) const;

    static QString memoOf(const QByteArray &input);
    static std::optional<QString> ensNameOf(const QString &memo);
};

} // namespace Vorlet::Wallet
