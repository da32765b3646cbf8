#include "rsakey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The DER encodings come out of OpenSSL through its i2d functions; their buffers are freed
// here and wiped first, as they hold the private key.
template<typename Encode>
QByteArray encoded(Encode encode, bool secret)
{
    unsigned char *buffer = nullptr;
    const int length = encode(&buffer);
    if (length <= 0 || !buffer)
        return {};
    QByteArray out(reinterpret_cast<const char *>(buffer), length);
    if (secret)
        OPENSSL_clear_free(buffer, size_t(length));
    else
        OPENSSL_free(buffer);
    return out;
}

Vorlet::Result<> checkBits(int bits)
{
    if (bits < RsaKey::MinBits)
        return fail(ErrorCode::Invalid, u"rsa keys must be >= 2048 bits to be useful"_s);
    if (bits > RsaKey::MaxBits)
        return fail(ErrorCode::Invalid, u"rsa keys must be <= 8192 bits"_s);
    return {};
}

// n = p·q and d·e = 1 modulo p−1 and q−1: the checks a damaged or forged key fails, without the
// primality tests of OpenSSL's own key checks (a quarter of a second for a 4096-bit key, on
// every load of the identity).
bool isConsistent(const EVP_PKEY *key)
{
    using Number = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
    const auto get = [key](const char *name) {
        BIGNUM *value = nullptr;
        EVP_PKEY_get_bn_param(key, name, &value);
        return Number(value, &BN_clear_free);
    };
    const Number n = get(OSSL_PKEY_PARAM_RSA_N), e = get(OSSL_PKEY_PARAM_RSA_E), d = get(OSSL_PKEY_PARAM_RSA_D),
                 p = get(OSSL_PKEY_PARAM_RSA_FACTOR1), q = get(OSSL_PKEY_PARAM_RSA_FACTOR2);
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), &BN_CTX_free);
    const Number product(BN_new(), &BN_clear_free), less(BN_new(), &BN_clear_free), rest(BN_new(), &BN_clear_free);
    if (!n || !e || !d || !p || !q || !ctx || !product || !less || !rest)
        return false;
    if (BN_mul(product.get(), p.get(), q.get(), ctx.get()) != 1 || BN_cmp(product.get(), n.get()) != 0)
        return false;
    for (const BIGNUM *factor : {p.get(), q.get()}) {
        if (BN_sub(less.get(), factor, BN_value_one()) != 1
            || BN_mod_mul(rest.get(), d.get(), e.get(), less.get(), ctx.get()) != 1 || !BN_is_one(rest.get()))
            return false;
    }
    return true;
}

} // namespace

Vorlet::Result<RsaKey> RsaKey::generate(int bits)
{
    if (auto ok = checkBits(bits); !ok)
        return fail(ok.error());
    PKey key(EVP_RSA_gen(unsigned(bits)), &EVP_PKEY_free);
    if (!key)
        return fail(ErrorCode::Io, u"RSA key generation failed"_s);
    RsaKey out;
    out.m_bits = EVP_PKEY_get_bits(key.get());
    out.m_pkcs1 = encoded([&](unsigned char **p) { return i2d_PrivateKey(key.get(), p); }, true);
    out.m_pkix = encoded([&](unsigned char **p) { return i2d_PUBKEY(key.get(), p); }, false);
    if (out.m_pkcs1.isEmpty() || out.m_pkix.isEmpty())
        return fail(ErrorCode::Io, u"RSA key generation failed"_s);
    return out;
}

Vorlet::Result<RsaKey> RsaKey::fromPkcs1(QByteArrayView der)
{
    const auto *start = reinterpret_cast<const unsigned char *>(der.data());
    const unsigned char *cursor = start;
    PKey key(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, long(der.size())), &EVP_PKEY_free);
    if (!key || cursor != start + der.size())
        return fail(ErrorCode::Invalid, u"failed to parse the RSA private key"_s);
    if (auto ok = checkBits(EVP_PKEY_get_bits(key.get())); !ok)
        return fail(ok.error());
    if (!isConsistent(key.get()))
        return fail(ErrorCode::Invalid, u"the RSA private key is not consistent"_s);
    RsaKey out;
    out.m_bits = EVP_PKEY_get_bits(key.get());
    out.m_pkcs1 = der.toByteArray();
    out.m_pkix = encoded([&](unsigned char **p) { return i2d_PUBKEY(key.get(), p); }, false);
    if (out.m_pkix.isEmpty())
        return fail(ErrorCode::Invalid, u"failed to parse the RSA private key"_s);
    return out;
}

Vorlet::Result<RsaKey> RsaKey::fromPkcs8(QByteArrayView der)
{
    const auto *start = reinterpret_cast<const unsigned char *>(der.data());
    const unsigned char *cursor = start;
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
        d2i_PKCS8_PRIV_KEY_INFO(nullptr, &cursor, long(der.size())), &PKCS8_PRIV_KEY_INFO_free);
    if (!info || cursor != start + der.size())
        return fail(ErrorCode::Invalid, u"failed to parse PKCS#8 private key"_s);
    PKey key(EVP_PKCS82PKEY(info.get()), &EVP_PKEY_free);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return fail(ErrorCode::Invalid, u"failed to parse PKCS#8 private key"_s);
    const QByteArray pkcs1 = encoded([&](unsigned char **p) { return i2d_PrivateKey(key.get(), p); }, true);
    return fromPkcs1(pkcs1);
}

QByteArray RsaKey::pkcs8() const
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(m_pkcs1.constData());
    PKey key(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, long(m_pkcs1.size())), &EVP_PKEY_free);
    std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> info(
        key ? EVP_PKEY2PKCS8(key.get()) : nullptr, &PKCS8_PRIV_KEY_INFO_free);
    if (!info)
        qFatal("cannot encode an RSA key as PKCS #8");
    return encoded([&](unsigned char **p) { return i2d_PKCS8_PRIV_KEY_INFO(info.get(), p); }, true);
}

QByteArray RsaKey::sign(QByteArrayView message) const
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(m_pkcs1.constData());
    PKey key(d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &cursor, long(m_pkcs1.size())), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(key ? EVP_PKEY_get_size(key.get()) : 0, '\0');
    size_t length = size_t(signature.size());
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(message.data()), size_t(message.size()))
               != 1)
        qFatal("RSA signing failed");
    signature.resize(qsizetype(length));
    return signature;
}

} // namespace IpfsNode
