#pragma once

#include "jsonrpc.h"

#include <QUrl>

#include <optional>

namespace Vorlet::Namewell {

// A JSON-RPC client that adds an authorization header and parses the body whatever the status.
// The credentials are supplied by whoever builds it; none is built in.
class InfuraEthereumAPI final : public JSONRPC
{
public:
    explicit InfuraEthereumAPI(QUrl url) : m_url(std::move(url)) {}
    static InfuraEthereumAPI withProjectSecret(QUrl url, QString projectSecret);
    static InfuraEthereumAPI withJwt(QUrl url, QString jwt);
    QCoro::Task<NameResult<JSONRPCResponse>> request(QString method, QJsonValue params) const override;
    QUrl endpoint() const override { return m_url; }

private:
    QUrl m_url;
    std::optional<QString> m_projectSecret;
    std::optional<QString> m_jwt;
};

} // namespace Vorlet::Namewell
