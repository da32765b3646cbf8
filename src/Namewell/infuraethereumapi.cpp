/*
 * Turns the credential a client was built with, if any, into an Authorization value on each call
 * and leaves the request itself to postJSONRPC.
 */
#include "infuraethereumapi.h"

#include "ethereumapi.h"

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

InfuraEthereumAPI InfuraEthereumAPI::withProjectSecret(QUrl url, QString projectSecret)
{
    InfuraEthereumAPI api(std::move(url));
    api.m_projectSecret = std::move(projectSecret);
    return api;
}

InfuraEthereumAPI InfuraEthereumAPI::withJwt(QUrl url, QString jwt)
{
    InfuraEthereumAPI api(std::move(url));
    api.m_jwt = std::move(jwt);
    return api;
}

QCoro::Task<NameResult<JSONRPCResponse>> InfuraEthereumAPI::request(QString method, QJsonValue params) const
{
    QByteArray authorization;
    // The user name before the colon is empty: the secret "abc" is encoded as ":abc", giving
    // "Basic OmFiYw==".
    if (m_projectSecret)
        authorization = "Basic "_ba + (u":"_s + *m_projectSecret).toUtf8().toBase64();
    // Replaces a Basic value if both were set; each factory sets just one.
    if (m_jwt)
        authorization = "Bearer "_ba + m_jwt->toUtf8();
    return postJSONRPC(m_url, std::move(method), std::move(params), std::move(authorization), true);
}

} // namespace Vorlet::Namewell
