/*
 * Converts bytes to and from text in an arbitrary base by treating them as one big-endian number,
 * and adds the checksummed Base58 form on top. Leading zero bytes have no weight in such a number,
 * so both directions count them separately and write them back as leading zero digits or bytes.
 */
#include "basen.h"

#include <QCryptographicHash>

#include <cstring>
#include <vector>

namespace Vorlet::Namewell {

QString BaseN::encode(QByteArrayView bytes) const
{
    const int base = int(std::strlen(m_alphabet));
    std::vector<unsigned char> number(bytes.begin(), bytes.end());
    QByteArray digits;
    // Repeated byte-wise long division of the big-endian number by the base.
    size_t start = 0;
    while (start < number.size() && number[start] == 0)
        ++start;
    const size_t zeros = start;
    while (start < number.size()) {
        int remainder = 0;
        // One pass divides the whole number by the base and leaves the next digit, lowest first.
        // In base 58 the bytes 1, 0 (256) give remainder 24 and quotient 4, then remainder 4, so
        // the text is "5R". As the remainder stays below the base, each quotient fits in a byte.
        for (size_t i = start; i < number.size(); ++i) {
            const int value = remainder * 256 + number[i];
            number[i] = static_cast<unsigned char>(value / base);
            remainder = value % base;
        }
        digits.prepend(m_alphabet[remainder]);
        while (start < number.size() && number[start] == 0)
            ++start;
    }
    digits.prepend(QByteArray(qsizetype(zeros), m_alphabet[0]));
    return QString::fromLatin1(digits);
}

std::optional<QByteArray> BaseN::decode(const QString &text) const
{
    const int base = int(std::strlen(m_alphabet));
    const QByteArray input = text.toUtf8();
    std::vector<unsigned char> number; // big-endian, grows at the front
    for (char c : input) {
        // strchr would find the terminator of the alphabet for a null character, so that one is
        // refused beforehand.
        const char *at = c == '\0' ? nullptr : std::strchr(m_alphabet, c);
        if (!at)
            return std::nullopt;
        int carry = int(at - m_alphabet);
        // Multiplies the number by the base and adds the digit, from the lowest byte up. For "5R",
        // 4 * 58 + 24 = 256 leaves byte 0 and carry 1, which is inserted in front.
        for (size_t i = number.size(); i-- > 0;) {
            const int value = number[i] * base + carry;
            number[i] = static_cast<unsigned char>(value & 0xff);
            carry = value >> 8;
        }
        while (carry > 0) {
            number.insert(number.begin(), static_cast<unsigned char>(carry & 0xff));
            carry >>= 8;
        }
    }
    qsizetype zeros = 0;
    // Zero digits at the front add nothing to the number: "11" in Base58 gives two zero bytes from
    // here alone.
    while (zeros < input.size() && input[zeros] == m_alphabet[0])
        ++zeros;
    size_t first = 0;
    while (first < number.size() && number[first] == 0)
        ++first;
    QByteArray out(zeros, '\0');
    out.append(reinterpret_cast<const char *>(number.data() + first), qsizetype(number.size() - first));
    return out;
}

QByteArray base58Checksum(QByteArrayView bytes)
{
    const QByteArray once = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return QCryptographicHash::hash(once, QCryptographicHash::Sha256).left(4);
}

QString base58EncodeCheck(QByteArrayView payload)
{
    return Base58.encode(QByteArray(payload.toByteArray() + base58Checksum(payload)));
}

std::optional<QByteArray> base58DecodeCheck(const QString &text)
{
    const std::optional<QByteArray> bytes = Base58.decode(text);
    // Four bytes are the checksum alone; they pass this test with an empty payload and must still
    // match its checksum.
    if (!bytes || bytes->size() < 4)
        return std::nullopt;
    const QByteArray payload = bytes->left(bytes->size() - 4);
    if (base58Checksum(payload) != bytes->right(4))
        return std::nullopt;
    return payload;
}

} // namespace Vorlet::Namewell
