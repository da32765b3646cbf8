#include "ethereumapi.h"

#include "httpfetch.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

QCoro::Task<NameResult<JSONRPCResponse>> postJSONRPC(QUrl url, QString method, QJsonValue params,
                                                     QByteArray authorization, bool anyStatus)
{
    const NameResult<QJsonObject> object = buildJSONRPCRequest(method, params);
    if (!object)
        co_return nameFail(object.error());
    QNetworkRequest request(url);
    request.setRawHeader("content-type"_ba, "application/json"_ba);
    request.setRawHeader("accept"_ba, "application/json"_ba);
    if (!authorization.isEmpty())
        request.setRawHeader("authorization"_ba, authorization);
    const NameResult<HttpReply> reply = co_await httpSend(
        request, "POST"_ba, QJsonDocument(*object).toJson(QJsonDocument::Compact), maxJsonBodyBytes);
    if (!reply)
        co_return nameFail(reply.error());
    if (!anyStatus && !(reply->isHttp && reply->status >= 200 && reply->status <= 299)) {
        NameError error;
        error.kind = NameError::Kind::NetworkError;
        error.status = reply->status;
        error.body = reply->body;
        error.detail = u"%1: HTTP status %2"_s.arg(url.host()).arg(reply->status);
        co_return nameFail(std::move(error));
    }
    co_return parseJSONRPCResponse(reply->body);
}

QCoro::Task<NameResult<JSONRPCResponse>> EthereumAPI::request(QString method, QJsonValue params) const
{
    return postJSONRPC(m_url, std::move(method), std::move(params), {}, false);
}

static std::shared_ptr<const EthereumAPI> makeEndpoint(const QString &name, const QString &defaultHost,
                                                       const QString &path)
{
    const QString host = QSettings()
                             .value(u"VorletSettingsEthereum%1EndpointKey"_s.arg(name), defaultHost)
                             .toString();
    QUrl url(host + path, QUrl::StrictMode);
    if (!url.isValid()) // a bad setting falls back to the built-in host
        url = QUrl(defaultHost + path, QUrl::StrictMode);
    Q_ASSERT(url.isValid());
    return std::make_shared<const EthereumAPI>(url);
}

const std::shared_ptr<const EthereumAPI> &EthereumAPI::defaultEndpoint()
{
    static const auto endpoint = makeEndpoint(u"Default"_s, u"https://cloudflare-eth.com"_s, u"/"_s);
    return endpoint;
}

const std::shared_ptr<const EthereumAPI> &EthereumAPI::spareEndpoint1()
{
    static const auto endpoint = makeEndpoint(u"Spare1"_s, u"https://eth.llamarpc.com"_s, u"/"_s);
    return endpoint;
}

const std::shared_ptr<const EthereumAPI> &EthereumAPI::spareEndpoint2()
{
    static const auto endpoint = makeEndpoint(u"Spare2"_s, u"https://eth.api.onfinality.io"_s, u"/rpc/eth"_s);
    return endpoint;
}

const std::shared_ptr<const EthereumAPI> &EthereumAPI::alternateEndpoint()
{
    static const auto endpoint = makeEndpoint(u"Alternate"_s, u"https://rpc.ankr.com"_s, u"/eth"_s);
    return endpoint;
}

const std::shared_ptr<const EthereumAPI> &EthereumAPI::spareEndpoint3()
{
    static const auto endpoint = makeEndpoint(u"Spare3"_s, u"https://1rpc.io"_s, u"/eth"_s);
    return endpoint;
}

} // namespace Vorlet::Namewell
