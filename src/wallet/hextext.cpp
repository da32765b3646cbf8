/*
 * Turns bytes into hexadecimal text for the wallet code and reads such text back. The writers
 * cannot fail, while the readers give nothing for text they do not accept, so a caller must test
 * the result before using it. The two JSON-RPC readers match the text against a pattern before
 * decoding, because QByteArray::fromHex skips characters that are not digits instead of reporting
 * them.
 */
#include "hextext.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Vorlet::Wallet {

QStringList dataToHexByteStrings(const QByteArray &bytes)
{
    QStringList digits;
    digits.reserve(bytes.size());
    for (const char byte : bytes)
        digits.append(QString::fromLatin1(QByteArray(1, byte).toHex()));
    return digits;
}

QString hexString(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// "Hi" becomes "0x4869", and an empty text gives just "0x".
QString hexEncodedWithPrefix(const QString &text)
{
    return u"0x"_s + hexString(text.toUtf8());
}

std::optional<QByteArray> hexadecimalData(const QString &text)
{
    QByteArray bytes;
    // Integer division drops a last odd digit: "0a1" has one pair and gives the single byte 0x0a.
    const qsizetype pairs = text.size() / 2;
    bytes.reserve(pairs);
    for (qsizetype i = 0; i < pairs; ++i) {
        bool ok = false;
        const uint value = text.mid(2 * i, 2).toUInt(&ok, 16);
        // toUInt takes a sign or blanks; a byte is two digits.
        if (!ok || !text.at(2 * i).isLetterOrNumber() || !text.at(2 * i + 1).isLetterOrNumber())
            return std::nullopt;
        bytes.append(char(value));
    }
    return bytes;
}

std::optional<QByteArray> bytesFromHex(const QString &text, qsizetype size)
{
    static const QRegularExpression form(u"^0x([0-9a-fA-F]{2})*$"_s);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(text.mid(2).toLatin1());
    if (size >= 0 && bytes.size() != size)
        return std::nullopt;
    return bytes;
}

std::optional<Namewell::UInt256> quantityFromHex(const QString &text)
{
    static const QRegularExpression form(u"^0x[0-9a-fA-F]{1,64}$"_s);
    if (!form.match(text).hasMatch())
        return std::nullopt;
    QString digits = text.mid(2);
    // fromHex works on whole bytes, so an odd count gets a leading zero, which leaves the number
    // unchanged: "0x5" is read as "05".
    if (digits.size() % 2)
        digits.prepend(u'0');
    return Namewell::UInt256::fromBigEndianBytes(QByteArray::fromHex(digits.toLatin1()));
}

} // namespace Vorlet::Wallet
