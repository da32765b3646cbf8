/*
 * Tells whether an Ethereum address signed a message. signedBy decodes the signature, hashes the
 * message with its prefix, recovers the public key from the two and compares the address derived
 * from that key with the expected one.
 */
#include "signaturecheck.h"

#include "cryptobytes.h"

#include <QCryptographicHash>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

using namespace Qt::StringLiterals;

namespace Vorlet::WalletConnect::SignatureCheck {

static tl::unexpected<Error> signatureError(const QString &detail)
{
    return fail(ErrorCode::Invalid, u"The wallet's signature is not valid."_s, detail);
}

static const secp256k1_context *context()
{
    // Created on the first call and kept for the life of the process; C++ runs this initialization
    // once even if threads race to it.
    static secp256k1_context *shared = secp256k1_context_create(SECP256K1_CONTEXT_VERIFY);
    return shared;
}

QByteArray personalMessageHash(const QByteArray &message)
{
    // The literal is split because "E" is a hex digit and would otherwise join the \x19 escape.
    // The length counts bytes: "hello" is hashed as the prefix, then "5hello".
    const QByteArray prefixed = "\x19" "Ethereum Signed Message:\n"
                                + QByteArray::number(message.size()) + message;
    return QCryptographicHash::hash(prefixed, QCryptographicHash::Keccak_256);
}

Result<QByteArray> recoverPublicKey(const QByteArray &signature, const QByteArray &hash)
{
    if (signature.size() != 65 || hash.size() != 32)
        return signatureError(u"signature is not 65 bytes"_s);
    int v = quint8(signature.at(64));
    // 28 becomes 1 and 0 stays 0, while 29 becomes 2 and is refused below.
    if (v >= 27)
        v -= 27;
    if (v != 0 && v != 1)
        return signatureError(u"recovery id out of range"_s);
    secp256k1_ecdsa_recoverable_signature parsed;
    secp256k1_pubkey key;
    if (!secp256k1_ecdsa_recoverable_signature_parse_compact(
            context(), &parsed, reinterpret_cast<const unsigned char *>(signature.constData()), v)
        || !secp256k1_ecdsa_recover(context(), &key, &parsed,
                                    reinterpret_cast<const unsigned char *>(hash.constData())))
        return signatureError(u"no key recovered"_s);
    QByteArray out(65, '\0');
    size_t length = 65;
    secp256k1_ec_pubkey_serialize(context(), reinterpret_cast<unsigned char *>(out.data()),
                                  &length, &key, SECP256K1_EC_UNCOMPRESSED);
    return out;
}

QString addressOf(const QByteArray &publicKey)
{
    // mid(1) skips the format byte of the uncompressed key; the address is the last 20 bytes of
    // the hash of the other 64.
    const QByteArray digest =
        QCryptographicHash::hash(publicKey.mid(1), QCryptographicHash::Keccak_256);
    return u"0x"_s + QString::fromLatin1(digest.right(20).toHex());
}

bool signedBy(const QString &signatureHex, const QByteArray &message, const QString &address)
{
    if (!signatureHex.startsWith(u"0x"_s))
        return false;
    const QByteArray signature = CryptoBytes::fromHex(signatureHex.mid(2), 65);
    auto key = recoverPublicKey(signature, personalMessageHash(message));
    // addressOf writes lower case, whereas a checksummed address mixes cases.
    return key && addressOf(*key).compare(address, Qt::CaseInsensitive) == 0;
}

} // namespace Vorlet::WalletConnect::SignatureCheck
