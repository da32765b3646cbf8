#pragma once

#include <platform/result.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>

namespace Vorlet::WalletConnect {

// One JSON-RPC 2.0 message as the relay and the peers exchange them: a request (method and
// params), a result or an error. Ids are the protocol's time-based integers, kept exactly.
struct RpcMessage
{
    enum class Kind { Request, Result, Error };

    Kind kind = Kind::Request;
    qint64 id = 0;
    QString method;
    QJsonValue params;
    QJsonValue result;
    int errorCode = 0;
    QString errorMessage;
    QJsonValue errorData;

    // A parse error for anything but one JSON object with "jsonrpc":"2.0", an integer id and
    // exactly one of method, result or error of the right types.
    [[nodiscard]] static Result<RpcMessage> decode(const QByteArray &json);
    QByteArray encode() const;

    static RpcMessage request(qint64 id, const QString &method, const QJsonValue &params);
    static RpcMessage response(qint64 id, const QJsonValue &result);
    static RpcMessage error(qint64 id, int code, const QString &message);
    // A new id: milliseconds since the epoch times 1000 plus three random digits.
    static qint64 nextId();
};

} // namespace Vorlet::WalletConnect
Q_DECLARE_METATYPE(Vorlet::WalletConnect::RpcMessage)
