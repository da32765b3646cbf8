#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QString>

namespace Vorlet::WalletConnect {

// EIP-191 personal-message signatures over secp256k1.
namespace SignatureCheck {

// Keccak-256 of "\x19Ethereum Signed Message:\n" + decimal length + message.
QByteArray personalMessageHash(const QByteArray &message);
// The 65-byte uncompressed public key that made `signature` (r | s | v, v 0/1 or 27/28) over
// the 32-byte `hash`.
[[nodiscard]] Result<QByteArray> recoverPublicKey(const QByteArray &signature,
                                                  const QByteArray &hash);
// "0x" + 40 lower-case hex digits of a 65-byte public key.
QString addressOf(const QByteArray &publicKey);
// True when the signature over the personal message recovers exactly `address` (any case).
bool signedBy(const QString &signatureHex, const QByteArray &message, const QString &address);

} // namespace SignatureCheck

} // namespace Vorlet::WalletConnect
