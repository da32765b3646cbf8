/*
 * Performs JSON-RPC requests and read-only contract calls. A call joins selector and arguments
 * into one hexadecimal string and goes through send, which passes client failures on unchanged and
 * turns error replies into failures of their own kind.
 */
#include "basecontract.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

// Parameters are taken by value so that the coroutine owns them while it is suspended.
QCoro::Task<NameResult<QJsonValue>> BaseContract::send(JSONRPCClient client, QString method, QJsonValue params)
{
    const NameResult<JSONRPCResponse> response = co_await client->request(method, params);
    if (!response)
        co_return nameFail(response.error());
    if (response->isError()) {
        NameError error;
        error.kind = NameError::Kind::Ethereum;
        error.error = response->value;
        error.detail = method + u": the node answered with an error"_s;
        co_return nameFail(std::move(error));
    }
    co_return response->value;
}

QCoro::Task<NameResult<QString>> BaseContract::call(QString function, QString arguments) const
{
    Q_ASSERT(m_interfaces.contains(function));
    // The prefix is added once here, so the arguments must be bare digits.
    const QString data = u"0x"_s + m_interfaces.value(function) + arguments;
    const QJsonArray params{
        QJsonObject{{u"to"_s, (u"0x"_s + m_address.hex()).toLower()}, {u"data"_s, data}},
        u"latest"_s,
    };
    const JSONRPCClient client = m_client;
    const NameResult<QJsonValue> result = co_await send(client, u"eth_call"_s, params);
    if (!result)
        co_return nameFail(result.error());
    // A reply that is a number or boolean is converted to text; an object gives empty text.
    co_return result->isString() ? result->toString() : result->toVariant().toString();
}

} // namespace Vorlet::Namewell
