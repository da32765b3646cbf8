/*
 * Maps an ipfs or ipns URL to a path on an HTTP gateway and reads it with httpGetBody, within the
 * bound the caller gives.
 */
#include "ipfsgatewayclient.h"

#include "contentidentifier.h"
#include "httpfetch.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

QCoro::Task<NameResult<std::optional<QByteArray>>> fetchThroughGateway(QString baseURL, QString url,
                                                                       qint64 maxBytes)
{
    const std::optional<QString> path = gatewayPath(url);
    // Without a path there is nothing to ask for, so no request is sent.
    if (!path)
        co_return std::nullopt;
    co_return co_await httpGetBody(baseURL + *path, maxBytes);
}

QCoro::Task<NameResult<std::optional<QByteArray>>> IPFSGatewayClient::fetch(QString url) const
{
    return fetchThroughGateway(m_baseURL, std::move(url), maxImageBytes);
}

} // namespace Vorlet::Namewell
