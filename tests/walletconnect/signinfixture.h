/*
 * Plays the wallet in a sign-in: from a request, a key and a time it makes the JSON answer that a
 * test hands to the verifying code or sends over a relay. The signature covers the text that the
 * library itself rebuilds from the payload, so signer and verifier follow the same text form. An
 * optional callback alters the finished answer, which is how tests make answers that must be
 * refused.
 */
#pragma once

// A wallet's side of a sign-in for the tests: its secp256k1 key and the CACAO it signs for a
// request, as the wallet SDKs make it.

#include <walletconnect/authengine.h>
#include <walletconnect/cacao.h>
#include <walletconnect/signaturecheck.h>

#include <Namewell/address.h>

#include <QDateTime>
#include <QJsonObject>

#include <functional>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

namespace SignInFixture {

using namespace Vorlet::WalletConnect;

// A wallet's secp256k1 key for the tests.
struct TestKey
{
    // Fixed, so the address is the same in each run. libsecp256k1 must accept these 32 bytes as a
    // key, or address() and sign() end the test program through qFatal.
    QByteArray secret = QByteArray::fromHex("4c0ab6625fdd4b97f9725e3f91fdaabefeb6d482746a4af40f53399132fc61c1");

    QString address() const
    {
        secp256k1_context *ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN);
        secp256k1_pubkey key;
        if (!secp256k1_ec_pubkey_create(ctx, &key, reinterpret_cast<const unsigned char *>(secret.data())))
            qFatal("test key refused");
        // An uncompressed public key takes 65 bytes: one leading byte and two coordinates of 32
        // bytes each.
        QByteArray out(65, '\0');
        size_t length = 65;
        secp256k1_ec_pubkey_serialize(ctx, reinterpret_cast<unsigned char *>(out.data()), &length, &key,
                                      SECP256K1_EC_UNCOMPRESSED);
        secp256k1_context_destroy(ctx);
        return SignatureCheck::addressOf(out);
    }

    QString sign(const QString &message) const
    {
        const QByteArray hash = SignatureCheck::personalMessageHash(message.toUtf8());
        secp256k1_context *ctx = secp256k1_context_create(SECP256K1_CONTEXT_SIGN);
        secp256k1_ecdsa_recoverable_signature signature;
        // The two null arguments select the library's default nonce function, which is
        // deterministic, so the same message gives the same signature.
        if (!secp256k1_ecdsa_sign_recoverable(ctx, &signature, reinterpret_cast<const unsigned char *>(hash.data()),
                                               reinterpret_cast<const unsigned char *>(secret.data()), nullptr, nullptr))
            qFatal("test signature not made");
        QByteArray out(65, '\0');
        int v = 0;
        secp256k1_ecdsa_recoverable_signature_serialize_compact(ctx, reinterpret_cast<unsigned char *>(out.data()), &v,
                                                                &signature);
        // The 64 bytes of r and s are followed by the recovery id plus 27: id 0 ends the signature
        // in 1b, id 1 in 1c. With 0x in front the text has 132 characters.
        out[64] = char(27 + v);
        secp256k1_context_destroy(ctx);
        return QStringLiteral("0x") + QString::fromLatin1(out.toHex());
    }
};

// Sets the same four values on each call, so a test can sign with one call and verify against
// another.
inline AuthRequestParams requestParams()
{
    AuthRequestParams params;
    params.domain = QStringLiteral("vorlet.invalid");
    params.aud = QStringLiteral("https://vorlet.invalid/login");
    params.nonce = QStringLiteral("32891756");
    params.statement = QStringLiteral("Sign in to Vorlet");
    return params;
}

// A CACAO answering `params`, signed by `key` over the SDK's text, then changed by `change`.
inline QJsonObject signedCacao(const AuthRequestParams &params, const TestKey &key, qint64 iat,
                               const std::function<void(QJsonObject &)> &change = {})
{
    // mid(2) takes the 0x off for checksum(), and the issuer text below puts it back.
    const QString address = Vorlet::Namewell::Address::checksum(key.address().mid(2));
    QJsonObject payload{{QStringLiteral("iss"), QString(QStringLiteral("did:pkh:eip155:1:0x") + address)},
                        {QStringLiteral("domain"), params.domain},
                        {QStringLiteral("aud"), params.aud},
                        {QStringLiteral("version"), QStringLiteral("1")},
                        {QStringLiteral("nonce"), params.nonce},
                        {QStringLiteral("statement"), params.statement},
                        {QStringLiteral("iat"), QDateTime::fromSecsSinceEpoch(iat, Qt::UTC).toString(Qt::ISODate)}};
    QJsonObject cacao{{QStringLiteral("h"), QJsonObject{{QStringLiteral("t"), QStringLiteral("eip4361")}}}, {QStringLiteral("p"), payload}};
    // Sign the text rebuilt from the payload.
    QJsonObject unsigned_ = cacao;
    // The text to sign comes from a parsed Cacao, so the copy gets a one-byte signature to parse
    // with, while cacao receives the one made over that text.
    unsigned_.insert(QStringLiteral("s"), QJsonObject{{QStringLiteral("t"), QStringLiteral("eip191")}, {QStringLiteral("s"), QStringLiteral("0x00")}});
    const QString text = *Cacao::fromJson(unsigned_)->message(Cacao::MessageForm::Sdk);
    cacao.insert(QStringLiteral("s"), QJsonObject{{QStringLiteral("t"), QStringLiteral("eip191")}, {QStringLiteral("s"), key.sign(text)}});
    // Runs after signing, so a changed payload field no longer fits the signature, while a change
    // inside s leaves the payload as it was signed.
    if (change)
        change(cacao);
    return cacao;
}

// toObject() returns a copy, so the payload has to be put back. A missing key is added, as tests
// do with exp and resources.
inline void setPayload(QJsonObject &cacao, const QString &key, const QJsonValue &value)
{
    QJsonObject payload = cacao.value(QStringLiteral("p")).toObject();
    payload.insert(key, value);
    cacao.insert(QStringLiteral("p"), payload);
}

} // namespace SignInFixture
