/*
 * Checks, stores and describes transaction records. make() checks the hash, the addresses and the
 * amount and brings hash and addresses to one spelling; fromJson() checks the JSON types first and
 * then hands the values to make(), so a stored record meets the same rules as a new one. save()
 * derives the path from the sender and the hash, so saving the same transaction again under one
 * root goes to the same file.
 */
#include "ethereumtransaction.h"

#include <Namewell/address.h>
#include <model/jsoncoder.h>
#include <model/urlutils.h>

#include <QDir>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Vorlet::Wallet {

static tl::unexpected<Error> recordError(const QString &detail)
{
    return fail(ErrorCode::Invalid, u"The transaction record is not valid."_s, detail);
}

// Hex digits are accepted in either case. The prefix is taken off for checksum() and put back
// after it.
static std::optional<QString> canonicalAddress(const QString &text)
{
    static const QRegularExpression form(u"^0x[0-9a-fA-F]{40}$"_s);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    return u"0x"_s + Namewell::Address::checksum(text.mid(2));
}

Result<EthereumTransaction> EthereumTransaction::make(const QString &id, qint64 chainId,
                                                      const QString &from, const QString &to,
                                                      std::optional<QString> toEns, qint64 amount,
                                                      const QString &memo, QDateTime created)
{
    static const QRegularExpression hash(u"^0x[0-9a-fA-F]{64}$"_s);
    if (!hash.match(id).hasMatch())
        return recordError(u"hash is not 32 bytes of hex"_s);
    const auto sender = canonicalAddress(from);
    if (!sender)
        return recordError(u"sender is not an address"_s);
    // An empty recipient is allowed and stays an empty string; the optional is unset only when
    // there is text that is not an address.
    std::optional<QString> recipient = to.isEmpty() ? QString() : canonicalAddress(to);
    if (!recipient)
        return recordError(u"recipient is not an address"_s);
    if (amount < 0)
        return recordError(u"negative amount"_s);
    EthereumTransaction record;
    // Lower case is what the file pattern in save() demands, and it gives one hash one file name
    // however it was typed.
    record.m_id = id.toLower();
    record.m_chainId = chainId;
    record.m_from = *sender;
    record.m_to = *recipient;
    record.m_toEns = toEns;
    record.m_amount = amount;
    record.m_memo = memo;
    record.m_created = created;
    return record;
}

// Asking for the path also creates the folder.
QString EthereumTransaction::walletsPath()
{
    const QString path = QDir(Model::URLUtils::libraryPath()).filePath(u"Wallets"_s);
    Vorlet::Model::URLUtils::makeFolder(path);
    return path;
}

Result<QString> EthereumTransaction::save(const QString &walletsFolder) const
{
    // Only the canonical forms make the path: "0x" + EIP-55 address, "0x" + 64 lower-case digits.
    static const QRegularExpression folder(u"^0x[0-9a-fA-F]{40}$"_s);
    static const QRegularExpression file(u"^0x[0-9a-f]{64}$"_s);
    // A record with an empty hash or sender stops here, before any folder is made.
    if (!folder.match(m_from).hasMatch() || !file.match(m_id).hasMatch())
        return recordError(u"not a canonical hash or address"_s);
    // An empty argument selects the library's own folder.
    const QString root = walletsFolder.isEmpty() ? walletsPath() : walletsFolder;
    const QString senderFolder = QDir(root).filePath(m_from);
    if (!Vorlet::Model::URLUtils::makeFolder(senderFolder))
        return fail(ErrorCode::Io, u"The transaction could not be saved."_s, senderFolder);
    const QString path = QDir(senderFolder).filePath(m_id + u".json"_s);
    if (auto written = Model::JSONCoder::writeObjectFile(path, toJson()); !written)
        return fail(written.error());
    return path;
}

QUrl EthereumTransaction::explorerUrl() const
{
    const QString base = m_chainId == sepolia ? u"https://sepolia.etherscan.io"_s
                                              : u"https://etherscan.io"_s;
    const QUrl url(base + u"/tx/"_s + m_id);
    return url.isValid() ? url : QUrl();
}

QString EthereumTransaction::amountText() const
{
    const QString sign = m_chainId == 5 ? u"GΞ"_s : m_chainId == sepolia ? u"SΞ"_s : u"Ξ"_s;
    // The amount counts hundredths: 1234 on mainnet gives "12.34 Ξ", and 5 gives "0.05 Ξ" because
    // the remainder is padded to two digits. This relies on make() refusing negative amounts,
    // whose remainder would carry a sign of its own.
    return u"%1.%2 "_s.arg(m_amount / 100).arg(m_amount % 100, 2, 10, QChar(u'0')) + sign;
}

QString EthereumTransaction::recipientLabel() const
{
    if (m_toEns)
        return *m_toEns;
    // Five characters from the front include the "0x", so an address that starts 0x1234 and ends
    // abcd reads "0x123...abcd". An empty recipient leaves just the dots.
    return m_to.left(5) + u"..."_s + (m_to.size() > 4 ? m_to.right(4) : QString());
}

QJsonObject EthereumTransaction::toJson() const
{
    QJsonObject object{{u"id"_s, m_id},
                       {u"chainID"_s, m_chainId},
                       {u"from"_s, m_from},
                       {u"to"_s, m_to},
                       {u"amount"_s, m_amount},
                       {u"memo"_s, m_memo},
                       {u"created"_s, Model::JSONCoder::encodeDate(m_created)}};
    // Without a name the key is left out, which fromJson() reads back as no name.
    if (m_toEns)
        object.insert(u"toENS"_s, *m_toEns);
    return object;
}

Result<EthereumTransaction> EthereumTransaction::fromJson(const QJsonObject &object)
{
    // toString() turns a missing value into an empty string, and make() accepts an empty
    // recipient, so a missing "to" has to be caught here.
    for (const char *key : {"id", "from", "to", "memo"}) {
        if (!object.value(QLatin1StringView(key)).isString())
            return fail(ErrorCode::Parse, u"The transaction record is not valid."_s,
                        QLatin1StringView(key) + u" missing"_s);
    }
    for (const char *key : {"chainID", "amount"}) {
        const QJsonValue value = object.value(QLatin1StringView(key));
        // toInteger() gives 0 for a number that is not whole, so 1.5 comes back as 0, differs from
        // the original and is refused.
        if (!value.isDouble() || QJsonValue(value.toInteger()) != value)
            return fail(ErrorCode::Parse, u"The transaction record is not valid."_s,
                        QLatin1StringView(key) + u" is not an integer"_s);
    }
    auto created = Model::JSONCoder::decodeDate(object.value(u"created"_s));
    if (!created)
        return fail(created.error());
    const QJsonValue ens = object.value(u"toENS"_s);
    // A missing key and a null both mean no name; any other type that is not a string is an error.
    if (!ens.isUndefined() && !ens.isNull() && !ens.isString())
        return fail(ErrorCode::Parse, u"The transaction record is not valid."_s, u"toENS"_s);
    return make(object.value(u"id"_s).toString(), object.value(u"chainID"_s).toInteger(),
                object.value(u"from"_s).toString(), object.value(u"to"_s).toString(),
                ens.isString() ? std::optional<QString>(ens.toString()) : std::nullopt,
                object.value(u"amount"_s).toInteger(), object.value(u"memo"_s).toString(),
                *created);
}

} // namespace Vorlet::Wallet
