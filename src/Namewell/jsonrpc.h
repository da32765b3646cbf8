#pragma once

#include "nameerror.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QUrl>

#include <memory>

namespace Vorlet::Namewell {

// The decoded reply of one JSON-RPC call: the "result" member, or the node's "error" member.
struct JSONRPCResponse
{
    enum class Case { Result, Error };
    Case kind = Case::Result;
    QJsonValue value;
    bool isError() const { return kind == Case::Error; }
};

// The way name resolution reaches the chain. A node error is returned, not failed.
class JSONRPC
{
public:
    virtual ~JSONRPC() = default;
    virtual QCoro::Task<NameResult<JSONRPCResponse>> request(QString method, QJsonValue params) const = 0;
    // Where the records come from; addresses they name are checked against it (RemoteHost).
    // None counts as a remote place.
    virtual QUrl endpoint() const { return {}; }
};

using JSONRPCClient = std::shared_ptr<const JSONRPC>;

// The request object: "jsonrpc", "method", a random "id" in 0..65535, and "params" unless null.
// Params of kind string, number or bool fail with InvalidJSONRPCParams.
NameResult<QJsonObject> buildJSONRPCRequest(const QString &method, const QJsonValue &params);
// "jsonrpc" must be "2.0"; an "error" member wins over "result", even when null.
NameResult<JSONRPCResponse> parseJSONRPCResponse(const QByteArray &body);

} // namespace Vorlet::Namewell
