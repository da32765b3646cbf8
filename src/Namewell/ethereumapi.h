#pragma once

#include "jsonrpc.h"

#include <QUrl>

namespace Vorlet::Namewell {

// JSON-RPC 2.0 over HTTP POST to one endpoint. A status outside 200-299 fails with NetworkError
// carrying the body, which is not parsed.
class EthereumAPI final : public JSONRPC
{
public:
    explicit EthereumAPI(QUrl url) : m_url(std::move(url)) {}
    const QUrl &url() const { return m_url; }
    QCoro::Task<NameResult<JSONRPCResponse>> request(QString method, QJsonValue params) const override;
    QUrl endpoint() const override { return m_url; }

    // The built-in endpoints, each made once on first use. Their hosts are settings
    // ("VorletSettingsEthereum<Name>EndpointKey": scheme and host, without the path).
    static const std::shared_ptr<const EthereumAPI> &defaultEndpoint();
    static const std::shared_ptr<const EthereumAPI> &spareEndpoint1();
    static const std::shared_ptr<const EthereumAPI> &spareEndpoint2();
    static const std::shared_ptr<const EthereumAPI> &alternateEndpoint();
    static const std::shared_ptr<const EthereumAPI> &spareEndpoint3();

private:
    QUrl m_url;
};

// Shared by the JSON-RPC clients: POST the call to url; with `anyStatus` the body is parsed
// whatever the status.
QCoro::Task<NameResult<JSONRPCResponse>> postJSONRPC(QUrl url, QString method, QJsonValue params,
                                                     QByteArray authorization, bool anyStatus);

} // namespace Vorlet::Namewell
