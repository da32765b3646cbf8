/*
 * Builds the request object of a JSON-RPC call and sorts a reply body into result, node error or
 * failure. Both functions work on values alone and send nothing.
 */
#include "jsonrpc.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

NameResult<QJsonObject> buildJSONRPCRequest(const QString &method, const QJsonValue &params)
{
    // JSON-RPC allows only an array or an object as params; null and undefined pass here and are
    // left out of the request below.
    if (params.isString() || params.isDouble() || params.isBool())
        return nameFail(NameError::Kind::InvalidJSONRPCParams, method);
    // The bound is exclusive, so the largest id is 65535.
    QJsonObject request{
        {u"jsonrpc"_s, u"2.0"_s},
        {u"method"_s, method},
        {u"id"_s, qint64(QRandomGenerator::system()->bounded(quint64(65536)))},
    };
    if (!params.isNull() && !params.isUndefined())
        request.insert(u"params"_s, params);
    return request;
}

NameResult<JSONRPCResponse> parseJSONRPCResponse(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return nameFail(NameError::Kind::BadJson, error.errorString());
    const QJsonObject object = document.object(); // an array has no "jsonrpc" member
    // Compares type as well as value: the number 2.0 is rejected, only the string matches.
    if (object.value(u"jsonrpc"_s) != QJsonValue(u"2.0"_s))
        return nameFail(NameError::Kind::InvalidJSONRPCResponse, u"no \"jsonrpc\": \"2.0\""_s);
    // Asks whether the member exists, not what it holds, so a null still counts.
    if (object.contains(u"error"_s))
        return JSONRPCResponse{JSONRPCResponse::Case::Error, object.value(u"error"_s)};
    if (object.contains(u"result"_s))
        return JSONRPCResponse{JSONRPCResponse::Case::Result, object.value(u"result"_s)};
    return nameFail(NameError::Kind::InvalidJSONRPCResponse, u"neither \"error\" nor \"result\""_s);
}

} // namespace Vorlet::Namewell
