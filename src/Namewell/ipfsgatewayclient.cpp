#include "ipfsgatewayclient.h"

#include "contentidentifier.h"
#include "httpfetch.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

QCoro::Task<NameResult<std::optional<QByteArray>>> fetchThroughGateway(QString baseURL, QString url,
                                                                       qint64 maxBytes)
{
    const std::optional<QString> path = gatewayPath(url);
    if (!path)
        co_return std::nullopt;
    const QUrl target(baseURL + *path, QUrl::StrictMode);
    if (!target.isValid())
        co_return std::nullopt;
    const NameResult<HttpReply> reply = co_await httpSend(QNetworkRequest(target), "GET"_ba, {}, maxBytes);
    if (!reply)
        co_return nameFail(reply.error());
    if (!reply->isSuccess())
        co_return std::nullopt;
    co_return reply->body;
}

QCoro::Task<NameResult<std::optional<QByteArray>>> IPFSGatewayClient::fetch(QString url) const
{
    return fetchThroughGateway(m_baseURL, std::move(url), maxImageBytes);
}

} // namespace Vorlet::Namewell
