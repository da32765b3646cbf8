/*
 * Builds a gateway address from an identifier, which must fit one DNS label before it is joined to
 * the host.
 */
#include "identifiercheck.h"

using namespace Qt::StringLiterals;

namespace Vorlet::App {

bool isGatewayLabel(const QString &identifier)
{
    if (identifier.isEmpty() || identifier.size() > 63)
        return false;
    for (const QChar c : identifier) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

std::optional<QUrl> subdomainGatewayURL(const QString &identifier, const QString &host)
{
    if (!isGatewayLabel(identifier))
        return std::nullopt;
    const QUrl url(u"https://"_s + identifier + u'.' + host + u'/', QUrl::StrictMode);
    // Catches a host that spills into the path: "abc" with "gate/x" parses to host "abc.gate", not
    // "abc.gate/x".
    if (!url.isValid() || url.host() != identifier + u'.' + host)
        return std::nullopt;
    return url;
}

} // namespace Vorlet::App
