/*
 * Judges a request by its headers alone: Sec-Fetch-Site can refuse it first, and a request it lets
 * through must still pass the Origin test.
 */
#include "apiorigin.h"

namespace Vorlet::Api {

bool isCrossSiteRequest(const QByteArray &method, const QByteArray &origin, const QByteArray &secFetchSite,
                        const QByteArray &host)
{
    if (method == "GET" || method == "HEAD" || method == "OPTIONS")
        return false;
    if (!secFetchSite.isEmpty() && secFetchSite != "none" && secFetchSite != "same-origin")
        return true;
    if (origin.isEmpty())
        return false;
    QByteArray own("http://");
    own += host.toLower();
    // An Origin without a Host has nothing to match and counts as cross-site.
    return host.isEmpty() || origin.toLower() != own;
}

} // namespace Vorlet::Api
