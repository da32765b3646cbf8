/*
 * Turns a command request into an HTTP POST to the daemon whose address is in the repo's API file,
 * and the reply back into JSON or an error. A missing or unreadable address and a failed request
 * give the same "online mode" error, so callers needn't tell them apart.
 */
#include "daemonclient.h"

#include "daemon.h"
#include "multiaddr.h"
#include "regularfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

Vorlet::Result<QJsonValue> callDaemon(const CommandRequest &request, const QString &path)
{
    const auto offline = [] {
        return fail(ErrorCode::Invalid, u"this command must be run in online mode. Try running 'ipfs daemon' first"_s);
    };
    const auto text = readRegularFile(Daemon::apiFile(*request.repo), 4096);
    const auto address = text ? TcpAddress::parse(QString::fromLatin1(text->trimmed())) : std::nullopt;
    if (!address)
        return offline();
    QByteArray query;
    // Both halves are percent-encoded so that a value can't break up the query: the argument "a&b"
    // is sent as "?arg=a%26b". Arguments repeat the key "arg" and keep their order.
    const auto add = [&query](const QString &key, const QString &value) {
        query += (query.isEmpty() ? "?" : "&") + QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    };
    for (const QString &argument : request.arguments)
        add(u"arg"_s, argument);
    for (auto it = request.options.cbegin(); it != request.options.cend(); ++it)
        add(it.key(), it.value());
    httplib::Client client(address->host.toStdString(), address->port);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(std::chrono::seconds(120));
    const QByteArray target = "/api/v0/" + path.toUtf8() + query;
    // The address file may outlive its daemon, so a failed connection or a time-out counts as
    // offline too.
    const auto reply = client.Post(target.toStdString());
    if (!reply)
        return offline();
    const QJsonDocument body = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body));
    if (reply->status != 200) {
        // Errors normally come as an object with a message; any other body is passed on as text.
        const QString message = body.isObject() ? body[u"Message"_s].toString()
                                                : QString::fromStdString(reply->body).trimmed();
        return fail(ErrorCode::Node, message);
    }
    if (body.isObject())
        return QJsonValue(body.object());
    if (body.isArray())
        return QJsonValue(body.array());
    // A successful reply with an empty or non-JSON body gives null.
    return QJsonValue();
}

} // namespace IpfsNode
