#pragma once

#include <QByteArray>

namespace Vorlet::Api {

// Whether a changing request (any method but GET, HEAD and OPTIONS) comes from a page in a
// browser on another origin: an "Origin" header that is not this server's own
// ("http://" + the request's Host), or a "Sec-Fetch-Site" other than "none" or "same-origin".
// Programs such as curl send neither and pass.
[[nodiscard]] bool isCrossSiteRequest(const QByteArray &method, const QByteArray &origin,
                                      const QByteArray &secFetchSite, const QByteArray &host);

} // namespace Vorlet::Api
