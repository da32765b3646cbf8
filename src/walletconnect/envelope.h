#pragma once

#include <platform/result.h>

#include <QByteArray>
#include <QString>

namespace Vorlet::WalletConnect {

class X25519KeyPair;

// A sealed message as it travels through the relay: base64 of
//   type 0: 0x00 | iv(12) | ChaCha20-Poly1305(message) | tag(16)
//   type 1: 0x01 | sender X25519 public key(32) | iv(12) | sealed message | tag(16)
// Type 1 carries the sender's key so that a receiver who knows only its own key pair can
// derive the symmetric key.
struct Envelope
{
    enum class Type { Symmetric = 0, SenderKey = 1 };

    Type type = Type::Symmetric;
    QByteArray senderPublicKey; // type 1 only
    QByteArray iv;
    QByteArray sealed; // cipher text followed by the tag

    // The base64 text, or a parse error for anything that is not a complete envelope.
    [[nodiscard]] static Result<Envelope> decode(const QString &text);
    QString encode() const;

    // Seals UTF-8 `message` under `symKey`; a type-1 envelope also names `senderPublicKey`.
    [[nodiscard]] static Result<QString> seal(const QByteArray &message, const QByteArray &symKey,
                                              Type type = Type::Symmetric,
                                              const QByteArray &senderPublicKey = {},
                                              const QByteArray &iv = {});
    // The message of a type-0 envelope, or of a type-1 envelope when the caller already holds
    // the key; a wrong key or any change of the bytes fails.
    [[nodiscard]] Result<QByteArray> open(const QByteArray &symKey) const;
    // A type-1 envelope opened with the receiver's own key pair.
    [[nodiscard]] Result<QByteArray> openWith(const X25519KeyPair &receiver) const;
};

} // namespace Vorlet::WalletConnect
