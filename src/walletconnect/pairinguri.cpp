/*
 * Turns a pairing link into its fields and back into text. Parsing checks one part after another
 * and stops at the first that does not hold, giving one shared message and a detail that names the
 * part. Optional parts that are absent keep their defaults, and writing leaves them out again.
 */
#include "pairinguri.h"

#include "cryptobytes.h"

#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace Vorlet::WalletConnect {

static tl::unexpected<Error> uriError(const QString &detail)
{
    return fail(ErrorCode::Parse, u"The wallet connection link is not valid."_s, detail);
}

Result<PairingUri> PairingUri::parse(const QString &text)
{
    if (!text.startsWith(u"wc:"_s))
        return uriError(u"not a wc: link"_s);
    const qsizetype at = text.indexOf(u'@');
    const qsizetype question = text.indexOf(u'?');
    // A missing '?' gives -1, which is below any valid position of '@', so the second test covers
    // that case too.
    if (at < 0 || question < at)
        return uriError(u"no version or parameters"_s);
    PairingUri uri;
    // The prefix holds no '@', so `at` is at least 3. For "wc:ab@2?" it is 5, and the topic "ab"
    // then fails the length check.
    uri.topic = text.mid(3, at - 3);
    if (CryptoBytes::fromHex(uri.topic, 32).isEmpty())
        return uriError(u"topic is not 32 bytes of hex"_s);
    // Topics are compared as text, so both cases of hex have to end in one spelling.
    uri.topic = uri.topic.toLower();
    if (QStringView(text).mid(at + 1, question - at - 1) != u"2")
        return uriError(u"not version 2"_s);
    const QUrlQuery query(text.mid(question + 1));
    uri.symKey = CryptoBytes::fromHex(query.queryItemValue(u"symKey"_s, QUrl::FullyDecoded), 32);
    if (uri.symKey.isEmpty())
        return uriError(u"symKey is not 32 bytes of hex"_s);
    uri.relayProtocol = query.queryItemValue(u"relay-protocol"_s, QUrl::FullyDecoded);
    if (uri.relayProtocol.isEmpty())
        return uriError(u"no relay protocol"_s);
    uri.relayData = query.queryItemValue(u"relay-data"_s, QUrl::FullyDecoded);
    const QString methods = query.queryItemValue(u"methods"_s, QUrl::FullyDecoded);
    if (!methods.isEmpty()) {
        // "[a,b],[c]": groups in brackets, names separated by commas.
        for (QString group : methods.split(u"],"_s)) {
            // Splitting "[a,b],[c]" at "]," leaves "[a,b" and "[c]"; without brackets these are
            // "a,b" and "c".
            group.remove(u'[').remove(u']');
            uri.methods.append(group.split(u',', Qt::SkipEmptyParts));
        }
    }
    const QString expiry = query.queryItemValue(u"expiryTimestamp"_s);
    if (!expiry.isEmpty()) {
        bool ok = false;
        uri.expiryTimestamp = expiry.toLongLong(&ok);
        if (!ok || uri.expiryTimestamp < 0)
            return uriError(u"expiryTimestamp is not a number"_s);
    }
    return uri;
}

QString PairingUri::toString() const
{
    QString text = u"wc:"_s + topic + u"@2?symKey="_s + QString::fromLatin1(symKey.toHex())
                   + u"&relay-protocol="_s + relayProtocol;
    if (!relayData.isEmpty())
        text += u"&relay-data="_s + QString::fromLatin1(QUrl::toPercentEncoding(relayData));
    if (!methods.isEmpty()) {
        QStringList groups;
        for (const QStringList &group : methods)
            groups.append(u'[' + group.join(u',') + u']');
        text += u"&methods="_s + groups.join(u',');
    }
    if (expiryTimestamp > 0)
        text += u"&expiryTimestamp="_s + QString::number(expiryTimestamp);
    return text;
}

} // namespace Vorlet::WalletConnect
