/*
 * Supplies random bytes, SHA-256 and HKDF output, strict hex reading and the topic names made from
 * keys. The functions share no state. Random, HKDF and hex reading signal failure with an empty
 * array, so callers have to check the size before using a result as a key.
 */
#include "cryptobytes.h"

#include <QCryptographicHash>

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

using namespace Qt::StringLiterals;

namespace Vorlet::WalletConnect::CryptoBytes {

QByteArray random(int size)
{
    QByteArray bytes(size, '\0');
    // RAND_bytes returns 1 on success. A size of 0 skips it and gives an empty array, which looks
    // the same as a failure.
    if (size > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), size) != 1)
        return {};
    return bytes;
}

QByteArray hkdfSha256(const QByteArray &secret, const QByteArray &salt, const QByteArray &info,
                      int size)
{
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf)
        return {};
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can go at once, and only
    // the context is left to release on later paths.
    EVP_KDF_free(kdf);
    if (!ctx)
        return {};
    // No salt means a salt of hash-length zeros, as HKDF defines it.
    QByteArray saltBytes = salt.isEmpty() ? QByteArray(32, '\0') : salt;
    char digest[] = "SHA256";
    // These entries point into the digest, secret, salt and info buffers without copying them, so
    // all of those must stay alive and unchanged until the derive call returns. A length of 0 for
    // the digest name lets OpenSSL measure the string.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char *>(secret.data()),
                                          size_t(secret.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltBytes.data(),
                                          size_t(saltBytes.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char *>(info.data()),
                                          size_t(info.size())),
        OSSL_PARAM_construct_end(),
    };
    QByteArray out(size, '\0');
    const bool ok = EVP_KDF_derive(ctx, reinterpret_cast<unsigned char *>(out.data()),
                                   size_t(size), params)
                    == 1;
    EVP_KDF_CTX_free(ctx);
    // On failure the buffer is dropped, so its zero bytes cannot pass for a derived key.
    return ok ? out : QByteArray();
}

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QString topicOf(const QByteArray &symKey)
{
    return QString::fromLatin1(sha256(symKey).toHex());
}

QByteArray fromHex(const QString &text, int size)
{
    if (text.size() != size * 2)
        return {};
    // QByteArray::fromHex skips characters that are not hex, which would quietly shorten the
    // result, so each one is checked first. For size 32 the text needs 64 digits.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')
                         || (u >= u'A' && u <= u'F');
        if (!hex)
            return {};
    }
    return QByteArray::fromHex(text.toLatin1());
}

QString shortTopic(const QString &topic)
{
    return topic.size() <= 8 ? topic : topic.left(8) + u"…"_s;
}

} // namespace Vorlet::WalletConnect::CryptoBytes
