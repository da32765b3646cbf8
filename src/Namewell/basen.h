#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace Vorlet::Namewell {

// Positional text encodings of byte strings over an alphabet whose first character is zero.
class BaseN
{
public:
    explicit constexpr BaseN(const char *alphabet) : m_alphabet(alphabet) {}
    const char *alphabet() const { return m_alphabet; }
    QString encode(QByteArrayView bytes) const;
    // Nothing for a character outside the alphabet; the empty text gives empty bytes.
    std::optional<QByteArray> decode(const QString &text) const;

private:
    const char *m_alphabet;
};

// Upper-case letters only: callers decoding a "k51..." key upper-case it first.
inline constexpr BaseN Base36("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ");
inline constexpr BaseN Base58("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz");

// The Base58Check layout: payload followed by the first four bytes of SHA-256(SHA-256(payload)).
QByteArray base58Checksum(QByteArrayView bytes);
QString base58EncodeCheck(QByteArrayView payload);
std::optional<QByteArray> base58DecodeCheck(const QString &text);

} // namespace Vorlet::Namewell
