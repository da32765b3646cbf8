/*
 * Converts between values and the hexadecimal words of Ethereum contract calls. The encoders
 * return bare digits, so their results can be joined one after another, while the readers require
 * a leading "0x". A reply decoder reads the first word, follows it as an offset where the content
 * is dynamic, then checks the content; a failure at any step comes back as nothing.
 */
#include "abi.h"

#include "contentidentifier.h"

#include <QRegularExpression>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell::Abi {

QString encodeBytes32(QByteArrayView bytes)
{
    Q_ASSERT(bytes.size() <= 32);
    const QString hex = QString::fromLatin1(bytes.toByteArray().toHex());
    // The last argument cuts the text at 64 digits, so the result is exactly one word in builds
    // without assertions too.
    return hex.leftJustified(64, u'0', true);
}

QString encodeIntWord(qint64 value)
{
    // The cast yields the 64-bit two's complement, and the padding extends the sign: -1 becomes 64
    // times "f", 5 becomes 63 zeros and "5".
    const QString digits = QString::number(static_cast<quint64>(value), 16);
    return digits.rightJustified(64, value < 0 ? u'f' : u'0');
}

QString encodeDynamicBytes(QByteArrayView bytes)
{
    QString hex = QString::fromLatin1(bytes.toByteArray().toHex());
    // Three bytes are 6 digits and get 58 zeros; a multiple of 32 bytes gets none, and empty input
    // leaves the length word alone.
    if (hex.size() % 64 != 0)
        hex += QString(64 - hex.size() % 64, u'0');
    return encodeIntWord(bytes.size()) + hex;
}

QString encodeAddress(const Address &address)
{
    return QString(24, u'0') + address.hex().toLower();
}

std::optional<std::pair<QString, qsizetype>> readWord(const QString &text, qsizetype position)
{
    // Subtracting from the text size avoids overflow in position + 64. A text of 66 characters
    // allows position 0 only.
    if (!text.startsWith(u"0x"_s) || position < 0 || position > text.size() - 2 - 64)
        return std::nullopt;
    return std::pair{text.mid(2 + position, 64), position + 64};
}

std::optional<std::pair<qint64, qsizetype>> readIntWord(const QString &text, qsizetype position)
{
    const auto word = readWord(text, position);
    if (!word)
        return std::nullopt;
    // "\\z" refuses a final line break, which "$" would let through.
    static const QRegularExpression hex(u"\\A[0-9a-fA-F]{64}\\z"_s);
    if (!hex.match(word->first).hasMatch())
        return std::nullopt;
    // Fits a signed 64-bit integer: the first 48 digits are zero and the next is below 8.
    for (int i = 0; i < 48; ++i) {
        if (word->first[i] != u'0')
            return std::nullopt;
    }
    bool ok = false;
    const quint64 value = word->first.mid(48).toULongLong(&ok, 16);
    if (!ok || value > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return std::pair{qint64(value), word->second};
}

std::optional<QByteArray> readDynamicBytes(const QString &text, qint64 offset)
{
    // Bounding the offset by the bytes present also keeps the doubling below from overflowing.
    if (!text.startsWith(u"0x"_s) || offset < 0 || offset > (text.size() - 2) / 2)
        return std::nullopt;
    const auto length = readIntWord(text, qsizetype(offset * 2));
    if (!length)
        return std::nullopt;
    const qsizetype start = 2 + length->second;
    // The length comes from the reply and may be close to 2^63, so the remaining digits are halved
    // instead of the length being doubled. With 64 digits left, a length of 3 passes (3 <= 32) and
    // takes 6 digits; the padding is not looked at.
    if (length->first > (text.size() - start) / 2)
        return std::nullopt;
    const QString digits = text.mid(start, qsizetype(length->first * 2));
    static const QRegularExpression hex(u"\\A[0-9a-fA-F]*\\z"_s);
    if (!hex.match(digits).hasMatch())
        return std::nullopt;
    return QByteArray::fromHex(digits.toLatin1());
}

std::optional<Address> decodeAddress(const QString &text)
{
    const auto word = readWord(text, 0);
    if (!word)
        return std::nullopt;
    // An address fills the last 20 bytes of its word, hence digits 24 to 63.
    const auto address = Address::fromString(word->first.mid(24));
    if (!address || *address == Address::zero())
        return std::nullopt;
    return *address;
}

std::optional<QByteArray> decodeBytes(const QString &text)
{
    // The first word holds the byte offset of the content: 32 leads to a length word at digit 64.
    const auto offset = readIntWord(text, 0);
    if (!offset)
        return std::nullopt;
    std::optional<QByteArray> bytes = readDynamicBytes(text, offset->first);
    if (!bytes || bytes->isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QString> decodeString(const QString &text, bool emptyIsNone)
{
    const auto offset = readIntWord(text, 0);
    if (!offset)
        return std::nullopt;
    const std::optional<QByteArray> bytes = readDynamicBytes(text, offset->first);
    if (!bytes || (emptyIsNone && bytes->isEmpty()))
        return std::nullopt;
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a further
    // call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

std::optional<QString> decodeURL(const QString &text)
{
    const std::optional<QString> string = decodeString(text, false);
    return string ? urlFromText(*string) : std::nullopt;
}

} // namespace Vorlet::Namewell::Abi
