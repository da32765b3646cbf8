/*
 * Encodes and decodes the text forms of binary identifiers. Base32 streams bits through a small
 * buffer, while base36 and base58 treat the data as one large number and share a pair of
 * conversion routines. multibaseDecode picks the decoder from the first character. Decoders return
 * nullopt on a character outside their alphabet.
 */
#include "multibase.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace IpfsNode {

namespace {

constexpr char base32Lower[] = "abcdefghijklmnopqrstuvwxyz234567";
constexpr char base58Alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr char base36Alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Big-number conversion shared by base36 and base58: each leading zero byte becomes the
// alphabet's first character.
QByteArray encodeBaseN(const QByteArray &data, const char *alphabet, int base)
{
    // Leading zeros do not change the number's value, so they are counted apart or they would be
    // lost.
    qsizetype zeros = 0;
    while (zeros < data.size() && data[zeros] == 0)
        ++zeros;
    std::vector<int> digits;
    for (qsizetype i = zeros; i < data.size(); ++i) {
        int carry = std::uint8_t(data[i]);
        for (int &d : digits) {
            carry += d * 256;
            d = carry % base;
            carry /= base;
        }
        while (carry > 0) {
            digits.push_back(carry % base);
            carry /= base;
        }
    }
    QByteArray out(zeros, alphabet[0]);
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
        out.append(alphabet[*it]);
    return out;
}

// The same method with the bases exchanged: "5R" gives 4, then 4 * 58 + 24 = 256, held as [0, 1]
// and written out as 01 00.
std::optional<QByteArray> decodeBaseN(QByteArrayView text, const char *alphabet, int base,
                                      bool foldCase)
{
    qsizetype zeros = 0;
    while (zeros < text.size() && text[zeros] == alphabet[0])
        ++zeros;
    std::vector<int> bytes;
    for (qsizetype i = zeros; i < text.size(); ++i) {
        char c = text[i];
        if (foldCase && c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        // strchr would match a zero character to the alphabet's terminator, so zero is ruled out
        // first.
        const char *p = c ? std::strchr(alphabet, c) : nullptr;
        if (!p)
            return std::nullopt;
        int carry = int(p - alphabet);
        for (int &b : bytes) {
            carry += b * base;
            b = carry & 0xff;
            carry >>= 8;
        }
        while (carry > 0) {
            bytes.push_back(carry & 0xff);
            carry >>= 8;
        }
    }
    QByteArray out(zeros, '\0');
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it)
        out.append(char(*it));
    return out;
}

} // namespace

QByteArray base32Encode(const QByteArray &data, bool upper)
{
    QByteArray out;
    // Rounds up to whole characters: 36 bytes are 288 bits and take 58 characters.
    out.reserve((data.size() * 8 + 4) / 5);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char byte : data) {
        // Old bits fall off the top harmlessly, as no more than 12 are pending at a time.
        buffer = (buffer << 8) | std::uint8_t(byte);
        bits += 8;
        while (bits >= 5) {
            out.append(base32Lower[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    if (bits > 0)
        out.append(base32Lower[(buffer << (5 - bits)) & 31]);
    return upper ? out.toUpper() : out;
}

std::optional<QByteArray> base32Decode(QByteArrayView text)
{
    QByteArray out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'a' && c <= 'z')
            v = c - 'a';
        else if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= '2' && c <= '7')
            v = c - '2' + 26;
        else
            return std::nullopt;
        buffer = (buffer << 5) | std::uint32_t(v);
        bits += 5;
        if (bits >= 8) {
            out.append(char((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    // Five or more bits left mean a surplus character, and nonzero fill bits would let several
    // texts decode to the same bytes.
    if (bits >= 5 || (buffer & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

QByteArray base36Encode(const QByteArray &data)
{
    return encodeBaseN(data, base36Alphabet, 36);
}

std::optional<QByteArray> base36Decode(QByteArrayView text)
{
    return decodeBaseN(text, base36Alphabet, 36, true);
}

QByteArray base58Encode(const QByteArray &data)
{
    return encodeBaseN(data, base58Alphabet, 58);
}

std::optional<QByteArray> base58Decode(QByteArrayView text)
{
    return decodeBaseN(text, base58Alphabet, 58, false);
}

std::optional<QByteArray> multibaseDecode(QByteArrayView text)
{
    if (text.size() < 2)
        return std::nullopt;
    const QByteArrayView body = text.sliced(1);
    // The prefix selects the alphabet but not the letter case: a 'b' text may have an upper-case
    // body.
    switch (text[0]) {
    case 'b':
    case 'B':
        return base32Decode(body);
    case 'k':
    case 'K':
        return base36Decode(body);
    case 'z':
        return base58Decode(body);
    case 'f':
    case 'F': {
        if (body.size() % 2)
            return std::nullopt;
        // fromHex skips characters that are not hex digits, so they must be caught beforehand.
        for (char c : body)
            if (!std::isxdigit(std::uint8_t(c)))
                return std::nullopt;
        return QByteArray::fromHex(body.toByteArray());
    }
    default:
        return std::nullopt;
    }
}

} // namespace IpfsNode
