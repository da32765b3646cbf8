#include "identitykey.h"

#include <formats/cid.h>
#include <formats/multibase.h>
#include "privatekeymessage.h"
#include <formats/protobuf.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

QByteArray keyMessage(PublicKey::Type type, const QByteArray &data)
{
    QByteArray out;
    Protobuf::appendUint(out, 1, std::uint64_t(type));
    Protobuf::appendBytes(out, 2, data);
    return out;
}

QByteArray pemBlock(const QByteArray &der)
{
    const QByteArray body = der.toBase64();
    QByteArray out = "-----BEGIN PRIVATE KEY-----\n";
    for (qsizetype i = 0; i < body.size(); i += 64)
        out += body.mid(i, 64) + '\n';
    return out + "-----END PRIVATE KEY-----\n";
}

Vorlet::Result<QByteArray> pemBody(const QByteArray &pem)
{
    const qsizetype begin = pem.indexOf("-----BEGIN ");
    const qsizetype typeEnd = begin < 0 ? -1 : pem.indexOf("-----", begin + 11);
    if (begin < 0 || typeEnd < 0)
        return fail(ErrorCode::Invalid, u"PEM block not found in input data:\n"_s + QString::fromUtf8(pem));
    const QByteArray type = pem.mid(begin + 11, typeEnd - begin - 11);
    const QByteArray endMarker = "-----END " + type + "-----";
    const qsizetype end = pem.indexOf(endMarker, typeEnd);
    if (end < 0)
        return fail(ErrorCode::Invalid, u"PEM block not found in input data:\n"_s + QString::fromUtf8(pem));
    if (type != "PRIVATE KEY")
        return fail(ErrorCode::Invalid,
                    u"expected PRIVATE KEY type in PEM block but got: "_s + QString::fromUtf8(type));
    const QByteArray body = pem.mid(typeEnd + 5, end - typeEnd - 5).simplified().replace(' ', "");
    auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return fail(ErrorCode::Invalid, u"failed to parse PEM block: invalid base64"_s);
    return *decoded;
}

} // namespace

IdentityKey::IdentityKey(Ed25519Key key)
    : m_key(key), m_publicProtobuf(key.publicProtobuf()), m_peerId(key.peerIdBytes())
{
}

IdentityKey::IdentityKey(RsaKey key)
    : m_key(key), m_publicProtobuf(keyMessage(PublicKey::Type::Rsa, key.publicPkix())),
      m_peerId(sha256Multihash(m_publicProtobuf))
{
}

Vorlet::Result<IdentityKey> IdentityKey::generateRsa(const QString &bits)
{
    bool ok = true;
    const int count = bits.isEmpty() ? RsaKey::DefaultBits : bits.toInt(&ok);
    if (!ok)
        return fail(ErrorCode::Invalid, u"the key size must be a number of bits: "_s + bits);
    auto key = RsaKey::generate(count);
    if (!key)
        return fail(key.error());
    return IdentityKey(*key);
}

Vorlet::Result<IdentityKey> IdentityKey::fromPrivateProtobuf(const QByteArray &message)
{
    const auto parsed = PrivateKeyMessage::parse(message);
    if (!parsed)
        return fail(parsed.error());
    const QByteArray &data = parsed->data;
    if (parsed->type == std::uint64_t(PublicKey::Type::Rsa)) {
        auto key = RsaKey::fromPkcs1(data);
        if (!key)
            return fail(key.error());
        return IdentityKey(*key);
    }
    if (parsed->type != std::uint64_t(PublicKey::Type::Ed25519))
        return fail(ErrorCode::Unsupported, u"key type not supported: only RSA and ed25519 keys are"_s);
    auto key = Ed25519Key::fromPrivateProtobuf(message);
    if (!key)
        return fail(key.error());
    return IdentityKey(*key);
}

Vorlet::Result<IdentityKey> IdentityKey::fromPem(const QByteArray &pem)
{
    const auto der = pemBody(pem);
    if (!der)
        return fail(der.error());
    const auto *cursor = reinterpret_cast<const unsigned char *>(der->constData());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(d2i_AutoPrivateKey(nullptr, &cursor, long(der->size())),
                                                            &EVP_PKEY_free);
    if (!key)
        return fail(ErrorCode::Invalid, u"failed to parse PKCS#8 private key"_s);
    switch (EVP_PKEY_get_base_id(key.get())) {
    case EVP_PKEY_RSA: {
        auto rsa = RsaKey::fromPkcs8(*der);
        if (!rsa)
            return fail(rsa.error());
        return IdentityKey(*rsa);
    }
    case EVP_PKEY_ED25519: {
        QByteArray seed(32, '\0');
        size_t length = 32;
        if (EVP_PKEY_get_raw_private_key(key.get(), reinterpret_cast<unsigned char *>(seed.data()), &length) != 1
            || length != 32)
            return fail(ErrorCode::Invalid, u"failed to read the ed25519 private key"_s);
        const auto ed25519 = Ed25519Key::fromSeed(seed);
        if (!ed25519)
            return fail(ErrorCode::Invalid, u"failed to read the ed25519 private key"_s);
        return IdentityKey(*ed25519);
    }
    default:
        return fail(ErrorCode::Unsupported, u"key type not supported: only RSA and ed25519 keys are"_s);
    }
}

PublicKey::Type IdentityKey::type() const
{
    return std::holds_alternative<RsaKey>(m_key) ? PublicKey::Type::Rsa : PublicKey::Type::Ed25519;
}

QByteArray IdentityKey::privateProtobuf() const
{
    if (const auto *rsa = std::get_if<RsaKey>(&m_key))
        return keyMessage(PublicKey::Type::Rsa, rsa->pkcs1());
    return std::get<Ed25519Key>(m_key).privateProtobuf();
}

QByteArray IdentityKey::pem() const
{
    if (const auto *rsa = std::get_if<RsaKey>(&m_key))
        return pemBlock(rsa->pkcs8());
    return std::get<Ed25519Key>(m_key).pem();
}

QByteArray IdentityKey::peerIdBase58() const
{
    return base58Encode(m_peerId);
}

QByteArray IdentityKey::peerIdBase36() const
{
    return PeerId::toBase36(m_peerId);
}

QByteArray IdentityKey::sign(QByteArrayView message) const
{
    return std::visit([&](const auto &key) { return key.sign(message); }, m_key);
}

} // namespace IpfsNode
