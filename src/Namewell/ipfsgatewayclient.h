#pragma once

#include "ipfsclient.h"

namespace Vorlet::Namewell {

// Reads ipfs and ipns URLs through an HTTP gateway at baseURL (no trailing slash).
class IPFSGatewayClient final : public IPFSClient
{
public:
    explicit IPFSGatewayClient(QString baseURL) : m_baseURL(std::move(baseURL)) {}
    QCoro::Task<NameResult<std::optional<QByteArray>>> fetch(QString url) const override;

private:
    QString m_baseURL;
};

// GET base + gatewayPath(url); nothing for a URL of the wrong form or a status outside 200-299.
QCoro::Task<NameResult<std::optional<QByteArray>>> fetchThroughGateway(QString baseURL, QString url,
                                                                       qint64 maxBytes);

} // namespace Vorlet::Namewell
