#include "contentidentifier.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

bool ContentIdentifier::isCID(const QString &text)
{
    static const QRegularExpression pattern(
        u"\\A(?:Qm[1-9A-HJ-NP-Za-km-z]{44}|b[a-z2-7]{8,200}|B[A-Z2-7]{8,200}|k[0-9a-z]{8,200}|z[1-9A-HJ-NP-Za-km-z]{8,200})\\z"_s);
    return pattern.match(text).hasMatch();
}

bool ContentIdentifier::isDNSName(const QString &text)
{
    if (text.size() > 253 || !text.contains(u'.'))
        return false;
    static const QRegularExpression label(u"\\A[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?\\z"_s);
    const QString ace = QString::fromLatin1(QUrl::toAce(text));
    if (ace.isEmpty())
        return false;
    const QStringList labels = ace.split(u'.');
    for (const QString &part : labels) {
        if (!label.match(part).hasMatch())
            return false;
    }
    return true;
}

bool ContentIdentifier::isIPNSName(const QString &text)
{
    static const QRegularExpression peerId(u"\\A[1-9A-HJ-NP-Za-km-z]{8,200}\\z"_s);
    return isCID(text) || peerId.match(text).hasMatch() || isDNSName(text);
}

std::optional<QString> urlFromText(const QString &text)
{
    // The characters RFC 3986 allows unescaped, and "%" only before two hexadecimal digits.
    static const QRegularExpression pattern(
        u"\\A(?:[A-Za-z0-9\\-._~:/?#\\[\\]@!$&'()*+,;=]|%[0-9A-Fa-f]{2})+\\z"_s);
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return text;
}

NameResult<std::optional<QString>> urlMemberOfJson(const QByteArray &body, const QString &key)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return nameFail(NameError::Kind::BadJson, key + u": "_s + error.errorString());
    const QJsonValue value = document.object().value(key);
    if (!value.isString())
        return std::nullopt;
    return urlFromText(value.toString());
}

QString urlScheme(const QString &url)
{
    static const QRegularExpression pattern(u"\\A([A-Za-z][A-Za-z0-9+.-]*):"_s);
    const QRegularExpressionMatch match = pattern.match(url);
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}

std::optional<QString> gatewayPath(const QString &url)
{
    QString kind;
    QString rest;
    if (url.startsWith(u"ipfs://ipfs/"_s, Qt::CaseInsensitive)) {
        kind = u"ipfs"_s;
        rest = url.mid(12);
    } else {
        kind = urlScheme(url);
        if ((kind != u"ipfs"_s && kind != u"ipns"_s) || !url.mid(4).startsWith(u"://"_s))
            return std::nullopt;
        rest = url.mid(7);
    }
    const qsizetype end = rest.indexOf(QRegularExpression(u"[/?#]"_s));
    const QString identifier = end < 0 ? rest : rest.left(end);
    if (kind == u"ipfs"_s ? !ContentIdentifier::isCID(identifier)
                          : !ContentIdentifier::isIPNSName(identifier))
        return std::nullopt;
    QString path = end < 0 ? QString() : rest.mid(end);
    const qsizetype queryAt = path.indexOf(QRegularExpression(u"[?#]"_s));
    const QString pathOnly = queryAt < 0 ? path : path.left(queryAt);
    for (const QString &segment : pathOnly.split(u'/')) {
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        if (decoded == u"."_s || decoded == u".."_s || decoded.contains(u'\\'))
            return std::nullopt;
    }
    return u"/"_s + kind + u"/"_s + rest;
}

} // namespace Vorlet::Namewell
