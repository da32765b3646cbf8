#include "ed25519key.h"

#include <formats/cid.h>
#include <formats/multibase.h>
#include "privatekeymessage.h"
#include <formats/protobuf.h>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

const QByteArray pkcs8Prefix = QByteArray::fromHex("302e020100300506032b657004220420");

PKey privateKey(const QByteArray &seed)
{
    return PKey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                             reinterpret_cast<const unsigned char *>(seed.constData()),
                                             size_t(seed.size())),
                &EVP_PKEY_free);
}

std::optional<QByteArray> rawKey(EVP_PKEY *key, bool isPrivate)
{
    QByteArray out(32, '\0');
    size_t length = 32;
    auto *data = reinterpret_cast<unsigned char *>(out.data());
    const int ok = isPrivate ? EVP_PKEY_get_raw_private_key(key, data, &length)
                             : EVP_PKEY_get_raw_public_key(key, data, &length);
    if (ok != 1 || length != 32)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<Ed25519Key> Ed25519Key::fromSeed(const QByteArray &seed)
{
    if (seed.size() != 32)
        return std::nullopt;
    const PKey key = privateKey(seed);
    if (!key)
        return std::nullopt;
    const auto pub = rawKey(key.get(), false);
    if (!pub)
        return std::nullopt;
    Ed25519Key result;
    result.m_seed = seed;
    result.m_public = *pub;
    return result;
}

Ed25519Key Ed25519Key::generate()
{
    QByteArray seed(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(seed.data()), 32) != 1)
        qFatal("the system random generator failed");
    return *fromSeed(seed);
}

Vorlet::Result<Ed25519Key> Ed25519Key::fromPrivateProtobuf(const QByteArray &message)
{
    const auto parsed = PrivateKeyMessage::parse(message);
    if (!parsed)
        return fail(parsed.error());
    const QByteArray &data = parsed->data;
    if (parsed->type != 1)
        return fail(ErrorCode::Unsupported, u"key type not supported: only ed25519 keys are"_s);
    if (data.size() == 96 && data.mid(32, 32) != data.mid(64, 32))
        return fail(ErrorCode::Invalid, u"expected ed25519 data size to be 64 or 96"_s);
    if (data.size() != 64 && data.size() != 96)
        return fail(ErrorCode::Invalid, u"expected ed25519 data size to be 64 or 96"_s);
    auto key = fromSeed(data.left(32));
    if (!key || key->publicKey() != data.mid(32, 32))
        return fail(ErrorCode::Invalid, u"ed25519 private key does not match its public key"_s);
    return *key;
}

QByteArray Ed25519Key::privateProtobuf() const
{
    QByteArray out;
    Protobuf::appendUint(out, 1, 1);
    Protobuf::appendBytes(out, 2, QByteArray(m_seed + m_public));
    return out;
}

QByteArray Ed25519Key::publicProtobuf() const
{
    QByteArray out;
    Protobuf::appendUint(out, 1, 1);
    Protobuf::appendBytes(out, 2, m_public);
    return out;
}

QByteArray Ed25519Key::pem() const
{
    const QByteArray body = QByteArray(pkcs8Prefix + m_seed).toBase64();
    QByteArray out = "-----BEGIN PRIVATE KEY-----\n";
    for (qsizetype i = 0; i < body.size(); i += 64)
        out += body.mid(i, 64) + '\n';
    return out + "-----END PRIVATE KEY-----\n";
}

QByteArray Ed25519Key::peerIdBytes() const
{
    const QByteArray pub = publicProtobuf();
    return QByteArray(1, '\0') + char(pub.size()) + pub;
}

QByteArray Ed25519Key::peerIdBase58() const
{
    return base58Encode(peerIdBytes());
}

QByteArray Ed25519Key::peerIdBase36() const
{
    return PeerId::toBase36(peerIdBytes());
}

QByteArray Ed25519Key::sign(QByteArrayView message) const
{
    const PKey key = privateKey(m_seed);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    size_t length = 64;
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                          reinterpret_cast<const unsigned char *>(message.data()), size_t(message.size())) != 1)
        qFatal("ed25519 signing failed");
    return signature;
}

namespace PeerId {

std::optional<QByteArray> parse(QByteArrayView text)
{
    // Base58 multihashes: "12D3KooW…" (ed25519), "16Uiu2…" (secp256k1), "Qm…" (hashed keys).
    if (text.startsWith('1') || text.startsWith("Qm")) {
        auto bytes = base58Decode(text);
        if (!bytes || bytes->size() < 2)
            return std::nullopt;
        return bytes;
    }
    const auto cid = Cid::parse(text);
    if (!cid || cid->version != 1 || cid->codec != Codec::Libp2pKey)
        return std::nullopt;
    return cid->multihash;
}

std::optional<QByteArray> ed25519PublicKey(const QByteArray &peerIdBytes)
{
    if (peerIdBytes.size() != 38 || !peerIdBytes.startsWith(QByteArray::fromHex("002408011220")))
        return std::nullopt;
    return peerIdBytes.mid(6);
}

QByteArray toBase36(const QByteArray &peerIdBytes)
{
    return 'k' + base36Encode(Cid{1, Codec::Libp2pKey, peerIdBytes}.bytes());
}

bool verify(const QByteArray &publicKey, QByteArrayView message, const QByteArray &signature)
{
    PKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                         size_t(publicKey.size())),
             &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !ctx || signature.size() != 64
        || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(message.data()), size_t(message.size()))
           == 1;
}

} // namespace PeerId

} // namespace IpfsNode
