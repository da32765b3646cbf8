#pragma once

#include <QByteArray>
#include <QString>

namespace Vorlet::WalletConnect {

// Byte helpers shared by the protocol's key handling, all on OpenSSL.
namespace CryptoBytes {

// Bytes from the system's random generator; empty only when it fails.
QByteArray random(int size);
// HKDF-SHA256 with the given salt (empty: a zero salt) and info, `size` bytes of output.
QByteArray hkdfSha256(const QByteArray &secret, const QByteArray &salt, const QByteArray &info,
                      int size);
QByteArray sha256(const QByteArray &bytes);
// The topic of a symmetric key: the lower-case hex of its SHA-256.
QString topicOf(const QByteArray &symKey);
// Exactly `size` bytes from lower-case or upper-case hex, or empty on any other input.
QByteArray fromHex(const QString &text, int size);
// A topic as it may be printed: its first eight digits and an ellipsis (a shorter one whole).
QString shortTopic(const QString &topic);

} // namespace CryptoBytes

} // namespace Vorlet::WalletConnect
