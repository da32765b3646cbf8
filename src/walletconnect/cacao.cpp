/*
 * Turns a wallet's sign-in object into a Cacao and rebuilds the text that its signature covers.
 * Reading checks the outer shape first, then the type of each field, then that the required ones
 * are filled, so a caller gets either a filled record or a parse error. Rebuilding the text parses
 * iss again, because the address and chain id are taken from there. No signature is checked here;
 * message() only supplies the text to check one against.
 */
#include "cacao.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace Vorlet::WalletConnect {

static tl::unexpected<Error> cacaoError(const QString &detail)
{
    return fail(ErrorCode::Parse, u"The wallet's sign-in could not be read."_s, detail);
}

// A missing or null key counts as success and leaves *out as it was, so an optional field stays an
// empty string. Only a present value of another type fails, for example the number 1 under
// "version".
static bool textOrAbsent(const QJsonObject &object, const QString &key, QString *out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    *out = value.toString();
    return true;
}

Result<Cacao> Cacao::fromJson(const QJsonObject &object)
{
    const QJsonValue h = object.value(u"h"_s);
    const QJsonValue p = object.value(u"p"_s);
    const QJsonValue s = object.value(u"s"_s);
    if (!h.isObject() || !p.isObject() || !s.isObject())
        return cacaoError(u"h, p or s missing"_s);
    Cacao cacao;
    cacao.raw = object;
    const QJsonObject payload = p.toObject();
    // The chain stops at the first field of the wrong type, and the half-filled record is then
    // dropped. Absent fields pass here and are caught, where they matter, by the emptiness check
    // further down.
    bool ok = textOrAbsent(h.toObject(), u"t"_s, &cacao.headerType)
              && textOrAbsent(payload, u"iss"_s, &cacao.iss)
              && textOrAbsent(payload, u"domain"_s, &cacao.domain)
              && textOrAbsent(payload, u"aud"_s, &cacao.aud)
              && textOrAbsent(payload, u"version"_s, &cacao.version)
              && textOrAbsent(payload, u"nonce"_s, &cacao.nonce)
              && textOrAbsent(payload, u"iat"_s, &cacao.iat)
              && textOrAbsent(payload, u"nbf"_s, &cacao.nbf)
              && textOrAbsent(payload, u"exp"_s, &cacao.exp)
              && textOrAbsent(payload, u"statement"_s, &cacao.statement)
              && textOrAbsent(payload, u"requestId"_s, &cacao.requestId)
              && textOrAbsent(s.toObject(), u"t"_s, &cacao.signatureType)
              && textOrAbsent(s.toObject(), u"s"_s, &cacao.signature);
    if (!ok)
        return cacaoError(u"a field is not text"_s);
    const QJsonValue resources = payload.value(u"resources"_s);
    if (!resources.isUndefined() && !resources.isNull()) {
        if (!resources.isArray())
            return cacaoError(u"resources is not a list"_s);
        for (const QJsonValue &resource : resources.toArray()) {
            if (!resource.isString())
                return cacaoError(u"a resource is not text"_s);
            cacao.resources.append(resource.toString());
        }
    }
    // An absent field and an empty one look the same by now, so this check is what makes a field
    // required. The version and both type fields may still be empty in a record that is returned.
    if (cacao.iss.isEmpty() || cacao.domain.isEmpty() || cacao.aud.isEmpty()
        || cacao.nonce.isEmpty() || cacao.iat.isEmpty() || cacao.signature.isEmpty())
        return cacaoError(u"a required field is empty"_s);
    return cacao;
}

std::optional<Cacao::Issuer> Cacao::parseIssuer(const QString &iss)
{
    // The chain id has no leading zero and at most 18 digits, so it fits a signed 64-bit integer;
    // "0" and "01" are refused.
    static const QRegularExpression strict(
        u"^did:pkh:eip155:([1-9][0-9]{0,17}):(0x[0-9a-fA-F]{40})$"_s);
    const QRegularExpressionMatch match = strict.match(iss);
    if (!match.hasMatch())
        return std::nullopt;
    return Issuer{match.captured(1), match.captured(2)};
}

Result<QString> Cacao::message(MessageForm form) const
{
    const auto issuer = parseIssuer(iss);
    if (!issuer)
        return cacaoError(u"issuer is not an eip155 account"_s);
    // Lines in the order and form the wallet SDKs sign them.
    QStringList lines{domain + u" wants you to sign in with your Ethereum account:"_s,
                      issuer->address, QString()};
    if (!statement.isEmpty())
        lines << statement;
    // The empty string here is the blank line before the URI. With a statement the order is
    // address, blank, statement, blank, URI; without one, two blank lines follow each other.
    lines << QString() << u"URI: "_s + aud << u"Version: "_s + version
          << u"Chain ID: "_s + issuer->chainId << u"Nonce: "_s + nonce << u"Issued At: "_s + iat;
    // When exp, nbf and requestId are all empty, both forms give the same text.
    if (form == MessageForm::Full) {
        if (!exp.isEmpty())
            lines << u"Expiration Time: "_s + exp;
        if (!nbf.isEmpty())
            lines << u"Not Before: "_s + nbf;
        if (!requestId.isEmpty())
            lines << u"Request ID: "_s + requestId;
    }
    if (!resources.isEmpty()) {
        QString block = u"Resources:"_s;
        for (const QString &resource : resources)
            block += u"\n- "_s + resource;
        lines << block;
    }
    // Newlines go only between entries, so the text has none at its end. A signature covers the
    // exact bytes, so one extra newline would make it fail.
    return lines.join(u'\n');
}

} // namespace Vorlet::WalletConnect
