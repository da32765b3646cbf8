/*
 * Converts between JSON bytes and RpcMessage. decode checks the input and stops at the first
 * broken rule, while encode trusts the fields that belong to the message's kind and writes just
 * those. The three builders fill the fields for one kind each, and nextId supplies ids for new
 * requests.
 */
#include "rpcmessage.h"

#include "cryptobytes.h"

#include <QDateTime>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace Vorlet::WalletConnect {

static tl::unexpected<Error> rpcError(const QString &detail)
{
    return fail(ErrorCode::Parse, u"A wallet message could not be read."_s, detail);
}

Result<RpcMessage> RpcMessage::decode(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // An array is also a valid JSON document, so parsing without an error is not enough.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return rpcError(u"not a JSON object"_s);
    const QJsonObject object = document.object();
    if (object.value(u"jsonrpc"_s) != u"2.0"_s)
        return rpcError(u"not JSON-RPC 2.0"_s);
    const QJsonValue id = object.value(u"id"_s);
    RpcMessage message;
    // Integral ids that fit 64 bits are kept exactly by the parser; others are refused.
    if (!id.isDouble() || QJsonValue(id.toInteger()) != id)
        return rpcError(u"id is not an integer"_s);
    message.id = id.toInteger();
    const bool hasMethod = object.contains(u"method"_s);
    const bool hasResult = object.contains(u"result"_s);
    const bool hasError = object.contains(u"error"_s);
    // Presence counts, not the value: "result":null is a valid result, while result and error
    // together count 2 and are refused.
    if (int(hasMethod) + int(hasResult) + int(hasError) != 1)
        return rpcError(u"neither a request nor a response"_s);
    if (hasMethod) {
        const QJsonValue method = object.value(u"method"_s);
        if (!method.isString() || method.toString().isEmpty())
            return rpcError(u"method is not a name"_s);
        message.kind = Kind::Request;
        message.method = method.toString();
        message.params = object.value(u"params"_s);
    } else if (hasResult) {
        message.kind = Kind::Result;
        message.result = object.value(u"result"_s);
    } else {
        const QJsonValue error = object.value(u"error"_s);
        const QJsonValue code = error.toObject().value(u"code"_s);
        // The same round trip as for the id: 1.5 or a code beyond int does not come back equal. An
        // error that is not an object reads as an empty one, so the lookup before this check does
        // no harm.
        if (!error.isObject() || !code.isDouble() || QJsonValue(code.toInt()) != code)
            return rpcError(u"error without an integer code"_s);
        message.kind = Kind::Error;
        message.errorCode = code.toInt();
        message.errorMessage = error.toObject().value(u"message"_s).toString();
        message.errorData = error.toObject().value(u"data"_s);
    }
    return message;
}

QByteArray RpcMessage::encode() const
{
    QJsonObject object{{u"id"_s, id}, {u"jsonrpc"_s, u"2.0"_s}};
    switch (kind) {
    case Kind::Request:
        object.insert(u"method"_s, method);
        // Inserting an undefined value would leave the key out, so a request decoded without
        // params is written with {}.
        object.insert(u"params"_s, params.isUndefined() ? QJsonValue(QJsonObject()) : params);
        break;
    case Kind::Result:
        object.insert(u"result"_s, result);
        break;
    case Kind::Error: {
        QJsonObject error{{u"code"_s, errorCode}, {u"message"_s, errorMessage}};
        if (!errorData.isUndefined())
            error.insert(u"data"_s, errorData);
        object.insert(u"error"_s, error);
        break;
    }
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

RpcMessage RpcMessage::request(qint64 id, const QString &method, const QJsonValue &params)
{
    RpcMessage message;
    message.kind = Kind::Request;
    message.id = id;
    message.method = method;
    message.params = params;
    return message;
}

RpcMessage RpcMessage::response(qint64 id, const QJsonValue &result)
{
    RpcMessage message;
    message.kind = Kind::Result;
    message.id = id;
    message.result = result;
    return message;
}

RpcMessage RpcMessage::error(qint64 id, int code, const QString &text)
{
    RpcMessage message;
    message.kind = Kind::Error;
    message.id = id;
    message.errorCode = code;
    message.errorMessage = text;
    return message;
}

qint64 RpcMessage::nextId()
{
    const QByteArray noise = CryptoBytes::random(2);
    // The casts keep bytes from 0x80 up from turning negative. Bytes 0x12 0x34 make 4660, so extra
    // is 660; a failed draw gives 0.
    const int extra = noise.size() == 2 ? (quint8(noise[0]) << 8 | quint8(noise[1])) % 1000 : 0;
    // At 1700000000000 ms with extra 660 the id is 1700000000000660, still below 2^53, so a peer
    // that holds numbers as doubles reads it exactly.
    return QDateTime::currentMSecsSinceEpoch() * 1000 + extra;
}

} // namespace Vorlet::WalletConnect
