/*
 * Makes the relay identity from a 32-byte seed and signs tokens with it. A random or given seed
 * goes through fromSeed, which derives and stores the public key; signJwt then writes that key's
 * did as the token's issuer. Only the two byte arrays are kept: the OpenSSL key is rebuilt from
 * the seed for each use.
 */
#include "relayidentity.h"

#include "cryptobytes.h"

#include <Namewell/basen.h>

#include "opensslhandles.h"

#include <openssl/evp.h>

using namespace Qt::StringLiterals;

namespace Vorlet::WalletConnect {

static tl::unexpected<Error> identityError(const QString &detail)
{
    return fail(ErrorCode::Invalid, u"The relay identity is not usable."_s, detail);
}

// The handle is null when OpenSSL refuses the seed, so both callers test it before use.
static PKey loadKey(const QByteArray &seed)
{
    return PKey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                             reinterpret_cast<const unsigned char *>(seed.data()),
                                             size_t(seed.size())));
}

static QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

Result<RelayIdentity> RelayIdentity::generate()
{
    // A draw of any other length ends in fromSeed's size error.
    return fromSeed(CryptoBytes::random(32));
}

Result<RelayIdentity> RelayIdentity::fromSeed(const QByteArray &seed)
{
    if (seed.size() != 32)
        return identityError(u"seed is not 32 bytes"_s);
    PKey key = loadKey(seed);
    QByteArray publicKey(32, '\0');
    size_t length = 32;
    if (!key
        || EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(publicKey.data()),
                                       &length)
               != 1)
        return identityError(u"public key not derived"_s);
    RelayIdentity identity;
    identity.m_seed = seed;
    identity.m_publicKey = publicKey;
    return identity;
}

QString RelayIdentity::did() const
{
    // 34 bytes are encoded: two prefix bytes and the 32 of the key. The "z" is the multibase mark
    // for base58btc.
    return u"did:key:z"_s + Namewell::Base58.encode(QByteArray(QByteArray("\xed\x01", 2) + m_publicKey));
}

QString jsonStringLiteral(const QString &text)
{
    QString out = u"\""_s;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"': out += u"\\\""_s; break;
        case u'\\': out += u"\\\\"_s; break;
        case u'\b': out += u"\\b"_s; break;
        case u'\f': out += u"\\f"_s; break;
        case u'\n': out += u"\\n"_s; break;
        case u'\r': out += u"\\r"_s; break;
        case u'\t': out += u"\\t"_s; break;
        default:
            if (c.unicode() < 0x20)
                out += u"\\u%1"_s.arg(int(c.unicode()), 4, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

Result<QString> RelayIdentity::signJwt(const QString &subject, const QString &audience,
                                       qint64 issuedAt, qint64 ttlSeconds) const
{
    // Written by hand: the relay checks the signature over these exact bytes, and the key order
    // is the one the reference client writes, not alphabetical.
    const QString header = u"{\"alg\":\"EdDSA\",\"typ\":\"JWT\"}"_s;
    // Subject and audience are escaped, so a quote in them cannot end the string early. Times are
    // bare numbers: issuedAt 1000 with ttlSeconds 60 gives "exp":1060.
    const QString claims = u"{\"iss\":"_s + jsonStringLiteral(did()) + u",\"sub\":"_s
                           + jsonStringLiteral(subject) + u",\"aud\":"_s
                           + jsonStringLiteral(audience) + u",\"iat\":"_s
                           + QString::number(issuedAt) + u",\"exp\":"_s
                           + QString::number(issuedAt + ttlSeconds) + u'}';
    const QString signingInput = base64Url(header.toUtf8()) + u'.' + base64Url(claims.toUtf8());
    const QByteArray data = signingInput.toLatin1();

    PKey key = loadKey(m_seed);
    MdCtx ctx(EVP_MD_CTX_new());
    QByteArray signature(64, '\0');
    size_t length = 64;
    // The digest argument is null because Ed25519 does its own hashing; it also has to sign in one
    // call, without updates. The 64-byte signature becomes 86 base64url characters.
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(data.data()), size_t(data.size()))
               != 1)
        return identityError(u"signing failed"_s);
    return signingInput + u'.' + base64Url(signature);
}

} // namespace Vorlet::WalletConnect
