#pragma once

#include <platform/result.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace Vorlet::WalletConnect {

// A signed sign-in (a CAIP-74 CACAO with an EIP-4361 payload) as a wallet returns it.
struct Cacao
{
    QString headerType; // "eip4361"
    QString iss;        // did:pkh:eip155:<chain>:<address>
    QString domain;
    QString aud;
    QString version;
    QString nonce;
    QString iat;
    QString nbf;
    QString exp;
    QString statement;
    QString requestId;
    QStringList resources;
    QString signatureType; // "eip191" or "eip1271"
    QString signature;     // 0x + hex

    QJsonObject raw;

    // A parse error unless h, p and s are objects with text fields where the format has them.
    [[nodiscard]] static Result<Cacao> fromJson(const QJsonObject &object);

    // The chain and address of a strict "did:pkh:eip155:<digits>:0x<40 hex>" issuer.
    struct Issuer
    {
        QString chainId; // the digits
        QString address; // as written
    };
    static std::optional<Issuer> parseIssuer(const QString &iss);

    // The EIP-4361 text the wallet signed, rebuilt from the payload. The wallet SDKs leave the
    // expiration, not-before and request-id lines out of the text they sign (`Sdk`); EIP-4361
    // has them (`Full`). Both bind the same payload, so a signature over either counts.
    enum class MessageForm { Full, Sdk };
    [[nodiscard]] Result<QString> message(MessageForm form = MessageForm::Full) const;
};

} // namespace Vorlet::WalletConnect
