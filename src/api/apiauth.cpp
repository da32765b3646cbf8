#include "apiauth.h"

#include <QCryptographicHash>
#include <QStringDecoder>

#include <openssl/crypto.h>

using namespace Qt::StringLiterals;

namespace Vorlet::Api {

bool isAuthorized(const QByteArray &authorization, const QString &userName, const QString &passcode)
{
    if (passcode.isEmpty() || authorization.isEmpty())
        return false;
    // Split at "Basic " (exact case), taking the last piece: rebuild it from the raw value.
    const qsizetype at = authorization.lastIndexOf("Basic ");
    const QByteArray piece = at < 0 ? authorization : authorization.mid(at + 6);
    if (piece.isEmpty())
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(piece, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(*decoded);
    if (utf8.hasError())
        return false;
    // Equal-length digests, compared in constant time: neither length nor content leaks.
    const QByteArray given = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray expected = QCryptographicHash::hash((userName + u':' + passcode).toUtf8(), QCryptographicHash::Sha256);
    return CRYPTO_memcmp(given.constData(), expected.constData(), size_t(given.size())) == 0;
}

} // namespace Vorlet::Api
