/*
 * Packs messages encrypted with ChaCha20-Poly1305 into base64 envelopes and unpacks them. The
 * bytes are a type byte, a 32-byte sender key in type 1 only, a 12-byte IV, the ciphertext and a
 * 16-byte tag. Sending goes through seal, which encrypts and then encodes. Receiving takes two
 * steps: decode only splits the bytes, and open or openWith then checks the tag and decrypts, so a
 * successful decode proves nothing about the contents.
 */
#include "envelope.h"

#include "cryptobytes.h"
#include "x25519keypair.h"

#include "opensslhandles.h"

#include <openssl/evp.h>

using namespace Qt::StringLiterals;

namespace Vorlet::WalletConnect {

static constexpr int IvSize = 12;
static constexpr int TagSize = 16;
static constexpr int KeySize = 32;

static tl::unexpected<Error> envelopeError(const QString &detail)
{
    return fail(ErrorCode::Parse, u"A wallet message could not be read."_s, detail);
}

static auto bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

// Serves both directions: the tag is an output when encrypting and an input when decrypting. A
// null array means failure while an empty one is a valid result, so callers test isNull, not
// isEmpty. OpenSSL reads fixed lengths from the key and IV pointers, so callers check both sizes
// first.
static QByteArray chacha(bool encrypt, const QByteArray &key, const QByteArray &iv,
                         const QByteArray &input, QByteArray *tag)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    // The cipher is set without a key first, because the IV length has to be known before the key
    // and IV go in. The -1 in the last call keeps the direction chosen in the first.
    if (!ctx
        || EVP_CipherInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, nullptr, nullptr,
                             encrypt ? 1 : 0)
               != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, IvSize, nullptr) != 1
        || EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(iv), -1) != 1)
        return {};
    if (!encrypt
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, TagSize, tag->data()) != 1)
        return {};
    // The spare byte keeps the buffer non-empty when the message is empty; the truncate below
    // removes it.
    QByteArray out(input.size() + 1, '\0');
    int length = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &length,
                         bytes(input), int(input.size()))
        != 1)
        return {};
    int finalLength = 0;
    // When decrypting, this call compares the tag. Until it succeeds the output is
    // unauthenticated, so a failure returns none of it.
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + length,
                           &finalLength)
        != 1)
        return {};
    out.truncate(length + finalLength);
    if (encrypt) {
        tag->resize(TagSize);
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, TagSize, tag->data()) != 1)
            return {};
    }
    // A valid empty message gives empty output; mark success with a non-null array.
    return out.isNull() ? QByteArray("") : out;
}

Result<Envelope> Envelope::decode(const QString &text)
{
    // By default Qt skips characters outside the base64 alphabet; this option makes such text fail
    // instead.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.isEmpty())
        return envelopeError(u"not base64"_s);
    const QByteArray raw = *decoded;
    Envelope envelope;
    // Starts just past the type byte; a sender key moves it on to 33.
    int offset = 1;
    if (raw.isEmpty())
        return envelopeError(u"empty"_s);
    if (raw.at(0) == 0) {
        envelope.type = Type::Symmetric;
    } else if (raw.at(0) == 1) {
        envelope.type = Type::SenderKey;
        if (raw.size() < 1 + KeySize)
            return envelopeError(u"short sender key"_s);
        envelope.senderPublicKey = raw.mid(1, KeySize);
        offset += KeySize;
    } else {
        return envelopeError(u"unknown envelope type %1"_s.arg(int(quint8(raw.at(0)))));
    }
    // The shortest envelope holds an empty message: 1 + 12 + 16 = 29 bytes for type 0 and 61 for
    // type 1.
    if (raw.size() < offset + IvSize + TagSize)
        return envelopeError(u"too short"_s);
    envelope.iv = raw.mid(offset, IvSize);
    // The tag stays at the end of these bytes until open splits it off.
    envelope.sealed = raw.mid(offset + IvSize);
    return envelope;
}

QString Envelope::encode() const
{
    // Field lengths are not checked here; seal does that before it calls this.
    QByteArray raw(1, char(type == Type::SenderKey ? 1 : 0));
    if (type == Type::SenderKey)
        raw += senderPublicKey;
    raw += iv + sealed;
    return QString::fromLatin1(raw.toBase64());
}

Result<QString> Envelope::seal(const QByteArray &message, const QByteArray &symKey, Type type,
                               const QByteArray &senderPublicKey, const QByteArray &iv)
{
    if (symKey.size() != KeySize)
        return envelopeError(u"key is not 32 bytes"_s);
    if (type == Type::SenderKey && senderPublicKey.size() != KeySize)
        return envelopeError(u"sender key is not 32 bytes"_s);
    Envelope envelope;
    envelope.type = type;
    // A sender key passed with the symmetric type is dropped, since that layout has no place for
    // it.
    envelope.senderPublicKey = type == Type::SenderKey ? senderPublicKey : QByteArray();
    // An empty iv asks for a fresh random one, and a failed generator returns nothing and so stops
    // at the size check below. A caller that passes its own must not repeat it under the same key,
    // because ChaCha20-Poly1305 loses its protection when a nonce is reused.
    envelope.iv = iv.isEmpty() ? CryptoBytes::random(IvSize) : iv;
    if (envelope.iv.size() != IvSize)
        return envelopeError(u"iv is not 12 bytes"_s);
    QByteArray tag;
    const QByteArray cipher = chacha(true, symKey, envelope.iv, message, &tag);
    if (cipher.isNull())
        return envelopeError(u"sealing failed"_s);
    envelope.sealed = cipher + tag;
    return envelope.encode();
}

Result<QByteArray> Envelope::open(const QByteArray &symKey) const
{
    if (symKey.size() != KeySize)
        return envelopeError(u"key is not 32 bytes"_s);
    // The tag is handed to OpenSSL as 16 bytes, so fewer sealed bytes would cause a read past the
    // end. Exactly 16 is allowed and means an empty message.
    if (iv.size() != IvSize || sealed.size() < TagSize)
        return envelopeError(u"incomplete envelope"_s);
    QByteArray tag = sealed.right(TagSize);
    const QByteArray plain = chacha(false, symKey, iv, sealed.left(sealed.size() - TagSize), &tag);
    if (plain.isNull())
        return envelopeError(u"authentication failed"_s);
    return plain;
}

// Derives the symmetric key from the receiver's key pair and the sender key in the envelope, then
// continues as open does. The type is checked first because decode fills in a sender key only for
// type 1.
Result<QByteArray> Envelope::openWith(const X25519KeyPair &receiver) const
{
    if (type != Type::SenderKey)
        return envelopeError(u"not a type-1 envelope"_s);
    auto symKey = receiver.deriveSymKey(senderPublicKey);
    if (!symKey)
        return fail(symKey.error());
    return open(*symKey);
}

} // namespace Vorlet::WalletConnect
