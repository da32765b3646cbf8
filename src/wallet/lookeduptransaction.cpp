/*
 * Turns a transaction as the chain reports it into the record the library keeps. toRecord scales
 * the amount, reads the input as a memo through memoOf, looks for a name in that memo with
 * ensNameOf, and leaves the checks of the addresses to EthereumTransaction::make.
 */
#include "lookeduptransaction.h"

#include <QStringDecoder>

#include <limits>

using namespace Qt::StringLiterals;

namespace Vorlet::Wallet {

QString LookedUpTransaction::memoOf(const QByteArray &input)
{
    // Stateless makes a sequence cut off at the end count as an error, so such input falls back to
    // hexadecimal.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(input);
    if (!utf8.hasError())
        return text;
    return u"0x"_s + QString::fromLatin1(input.toHex());
}

std::optional<QString> LookedUpTransaction::ensNameOf(const QString &memo)
{
    if (!memo.contains(u".eth"_s))
        return std::nullopt;
    // "ens:alice.eth/tip" splits into "ens" and "alice.eth/tip", and the result is "alice.eth".
    const QStringList pieces = memo.split(u':', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return std::nullopt;
    const QStringList parts = pieces.last().split(u'/', Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.first();
}

Result<EthereumTransaction> LookedUpTransaction::toRecord(qint64 chainId) const
{
    if (hash.size() != 32)
        return fail(ErrorCode::Invalid, u"The transaction record is not valid."_s,
                    u"hash is not 32 bytes"_s);
    // The division rounds down: 1.239 ether is 1239000000000000000 wei and gives 123 hundredths.
    // The range check must come before the narrowing to one 64-bit word below.
    const Namewell::UInt256 hundredths = value / Namewell::UInt256(10'000'000'000'000'000LL);
    if (hundredths > Namewell::UInt256(std::numeric_limits<qint64>::max()))
        return fail(ErrorCode::Invalid, u"The transaction's amount is out of range."_s,
                    value.decimalString());
    const QString memo = memoOf(input);
    return EthereumTransaction::make(u"0x"_s + QString::fromLatin1(hash.toHex()), chainId, from,
                                     to.value_or(QString()), ensNameOf(memo),
                                     qint64(hundredths.words()[0]), memo);
}

} // namespace Vorlet::Wallet
