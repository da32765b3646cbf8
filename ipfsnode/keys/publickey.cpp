#include "publickey.h"

#include <formats/cid.h>
#include "ed25519key.h"
#include <formats/protobuf.h>
#include <formats/varint.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <secp256k1.h>

#include <memory>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// A DER SubjectPublicKeyInfo that is read whole, with nothing after it.
PKey parsePkix(QByteArrayView der)
{
    const auto *start = reinterpret_cast<const unsigned char *>(der.data());
    const unsigned char *cursor = start;
    PKey key(d2i_PUBKEY(nullptr, &cursor, long(der.size())), &EVP_PKEY_free);
    if (key && cursor != start + der.size())
        key.reset();
    return key;
}

const secp256k1_context *secp256k1Context()
{
    struct Destroy
    {
        void operator()(secp256k1_context *context) const { secp256k1_context_destroy(context); }
    };
    static const std::unique_ptr<secp256k1_context, Destroy> context(secp256k1_context_create(SECP256K1_CONTEXT_NONE));
    return context.get();
}

// The library aborts the process on a null input pointer, which an empty view may hold.
std::optional<secp256k1_pubkey> parseSecp256k1(QByteArrayView point)
{
    if (point.isEmpty())
        return std::nullopt;
    secp256k1_pubkey key;
    if (secp256k1_ec_pubkey_parse(secp256k1Context(), &key, reinterpret_cast<const unsigned char *>(point.data()),
                                  size_t(point.size()))
        != 1)
        return std::nullopt;
    return key;
}

Vorlet::Result<> checkKeyData(PublicKey::Type type, QByteArrayView data)
{
    switch (type) {
    case PublicKey::Type::Ed25519:
        if (data.size() != 32)
            return fail(ErrorCode::Invalid, u"an ed25519 public key has 32 bytes"_s);
        return {};
    case PublicKey::Type::Secp256k1:
        if (!parseSecp256k1(data))
            return fail(ErrorCode::Invalid, u"not a secp256k1 public key"_s);
        return {};
    case PublicKey::Type::Rsa: {
        const PKey key = parsePkix(data);
        if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
            return fail(ErrorCode::Invalid, u"not an RSA public key"_s);
        const int bits = EVP_PKEY_get_bits(key.get());
        if (bits < 2048)
            return fail(ErrorCode::Invalid, u"RSA keys must be at least 2048 bits"_s);
        if (bits > 8192)
            return fail(ErrorCode::Invalid, u"RSA keys must be at most 8192 bits"_s);
        return {};
    }
    case PublicKey::Type::Ecdsa: {
        const PKey key = parsePkix(data);
        if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC)
            return fail(ErrorCode::Invalid, u"not an ECDSA public key"_s);
        char curve[64] = {};
        if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, curve, sizeof curve, nullptr) != 1)
            return fail(ErrorCode::Invalid, u"an ECDSA key without a named curve"_s);
        const QByteArrayView name(curve);
        if (name != "prime256v1" && name != "P-256" && name != "secp384r1" && name != "P-384"
            && name != "secp521r1" && name != "P-521")
            return fail(ErrorCode::Unsupported, u"ECDSA keys must be on P-256, P-384 or P-521"_s);
        return {};
    }
    }
    return fail(ErrorCode::Unsupported, u"unknown key type"_s);
}

bool verifyDigestSigned(EVP_PKEY *key, QByteArrayView message, QByteArrayView signature)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.data()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.data()),
                            size_t(message.size()))
           == 1;
}

} // namespace

Vorlet::Result<PublicKey> PublicKey::fromProtobuf(QByteArrayView message)
{
    if (message.size() > MaxMessageSize)
        return fail(ErrorCode::Invalid, u"public key message too large"_s);
    std::optional<std::uint64_t> type;
    QByteArray data;
    const bool ok = Protobuf::parse(message.toByteArray(), [&](const Protobuf::Field &field) {
        if (field.number == 1) {
            type = field.value;
            return field.wireType == 0;
        }
        if (field.number == 2) {
            data = field.bytes;
            return field.wireType == 2;
        }
        return true;
    });
    if (!ok || !type)
        return fail(ErrorCode::Parse, u"not a public key message"_s);
    if (*type > 3)
        return fail(ErrorCode::Unsupported, u"unknown key type "_s + QString::number(*type));
    if (auto checked = checkKeyData(Type(*type), data); !checked)
        return fail(checked.error());
    return PublicKey(Type(*type), data);
}

std::optional<PublicKey> PublicKey::fromPeerId(const QByteArray &peerIdBytes)
{
    qsizetype pos = 0;
    const auto code = readVarint(peerIdBytes, pos);
    const auto length = code ? readVarint(peerIdBytes, pos) : std::nullopt;
    if (!length || *code != 0 || *length != std::uint64_t(peerIdBytes.size() - pos))
        return std::nullopt;
    auto key = fromProtobuf(QByteArrayView(peerIdBytes).sliced(pos));
    if (!key)
        return std::nullopt;
    return *key;
}

QByteArray PublicKey::protobuf() const
{
    QByteArray out;
    Protobuf::appendUint(out, 1, std::uint64_t(m_type));
    Protobuf::appendBytes(out, 2, m_data);
    return out;
}

QByteArray PublicKey::peerIdBytes() const
{
    const QByteArray message = protobuf();
    if (message.size() <= 42)
        return varint(0) + varint(std::uint64_t(message.size())) + message;
    return sha256Multihash(message);
}

bool PublicKey::verify(QByteArrayView message, QByteArrayView signature) const
{
    if (signature.isEmpty())
        return false;
    switch (m_type) {
    case Type::Ed25519:
        return PeerId::verify(m_data, message, signature.toByteArray());
    case Type::Rsa:
    case Type::Ecdsa: {
        const PKey key = parsePkix(m_data);
        return key && verifyDigestSigned(key.get(), message, signature);
    }
    case Type::Secp256k1: {
        const auto key = parseSecp256k1(m_data);
        secp256k1_ecdsa_signature parsed;
        if (!key
            || secp256k1_ecdsa_signature_parse_der(secp256k1Context(), &parsed,
                                                   reinterpret_cast<const unsigned char *>(signature.data()),
                                                   size_t(signature.size()))
                   != 1)
            return false;
        secp256k1_ecdsa_signature_normalize(secp256k1Context(), &parsed, &parsed);
        const QByteArray digest = sha256(message);
        return secp256k1_ecdsa_verify(secp256k1Context(), &parsed,
                                      reinterpret_cast<const unsigned char *>(digest.constData()), &*key)
               == 1;
    }
    }
    return false;
}

} // namespace IpfsNode
