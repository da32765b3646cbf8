#include "daemonclient.h"

#include "daemon.h"
#include <formats/multiaddress.h>
#include <formats/regularfile.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>

using namespace Qt::StringLiterals;
using Vorlet::ErrorCode;
using Vorlet::fail;

namespace IpfsNode {

namespace {

// A command runs on the daemon as long as it takes (a pin may fetch for minutes); only a daemon
// that stops answering altogether ends the wait.
constexpr auto ReadTimeout = std::chrono::hours(1);
// An error reply is read whole; one larger than this is not the daemon's.
constexpr qsizetype MaxErrorSize = 1 << 20;

std::optional<P2p::Multiaddress::TcpEndpoint> apiAddress(const CommandRequest &request)
{
    if (!request.repo)
        return std::nullopt;
    const auto text = readRegularFile(Daemon::apiFile(*request.repo), 4096);
    const auto address = text ? P2p::Multiaddress::TcpEndpoint::fromText(QString::fromLatin1(text->trimmed())) : std::nullopt;
    // The daemon serves its API on loopback only; so does this client reach it.
    return address ? std::optional(address->loopback()) : std::nullopt;
}

std::string target(const CommandRequest &request, const QString &path)
{
    QByteArray query;
    const auto add = [&query](const QString &key, const QString &value) {
        query += (query.isEmpty() ? "?" : "&") + QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    };
    for (const QString &argument : request.arguments)
        add(u"arg"_s, argument);
    for (auto it = request.options.cbegin(); it != request.options.cend(); ++it)
        add(it.key(), it.value());
    return QByteArray("/api/v0/" + path.toUtf8() + query).toStdString();
}

// The daemon's error text: the JSON error's message, or the plain text of a refused request.
QString errorMessage(const QByteArray &body)
{
    const QJsonDocument json = QJsonDocument::fromJson(body);
    if (json.isObject() && json[u"Message"_s].isString())
        return json[u"Message"_s].toString();
    return QString::fromUtf8(body).trimmed();
}

// One POST to the daemon; the body of a successful reply goes to `onBody` as it arrives.
// Nothing when no daemon could be reached.
std::optional<Vorlet::Result<>> post(const CommandRequest &request, const QString &path,
                                     const std::function<bool(const char *, size_t)> &onBody)
{
    const auto address = apiAddress(request);
    if (!address)
        return std::nullopt;
    httplib::Client client(address->host.toString().toStdString(), address->port);
    client.set_connection_timeout(std::chrono::seconds(5));
    client.set_read_timeout(ReadTimeout);
    int status = 0;
    QByteArray error;
    httplib::Request req;
    req.method = "POST";
    req.path = target(request, path);
    req.response_handler = [&status](const httplib::Response &response) {
        status = response.status;
        return true;
    };
    req.content_receiver = [&](const char *data, size_t size, uint64_t, uint64_t) {
        if (status == 200)
            return onBody(data, size);
        if (error.size() + qsizetype(size) > MaxErrorSize)
            return false;
        error.append(data, qsizetype(size));
        return true;
    };
    const auto reply = client.send(req);
    if (!reply && reply.error() == httplib::Error::Connection)
        return std::nullopt;
    if (status != 0 && status != 200)
        return Vorlet::Result<>(fail(ErrorCode::Node, errorMessage(error)));
    if (!reply)
        return Vorlet::Result<>(fail(ErrorCode::Network, u"the daemon's reply ended early: "_s
                                                            + QString::fromStdString(httplib::to_string(reply.error()))));
    return Vorlet::Result<>();
}

} // namespace

Vorlet::Result<QJsonValue> callDaemon(const CommandRequest &request, const QString &path)
{
    if (auto answer = forwardToDaemon(request, path))
        return *answer;
    return fail(ErrorCode::Invalid, u"this command must be run in online mode. Try running 'ipfs daemon' first"_s);
}

std::optional<Vorlet::Result<QJsonValue>> forwardToDaemon(const CommandRequest &request, const QString &path)
{
    QByteArray body;
    const auto sent = post(request, path, [&body](const char *data, size_t size) {
        body.append(data, qsizetype(size));
        return true;
    });
    if (!sent)
        return std::nullopt;
    if (!*sent)
        return Vorlet::Result<QJsonValue>(fail(sent->error()));
    const QJsonDocument json = QJsonDocument::fromJson(body);
    if (json.isObject())
        return Vorlet::Result<QJsonValue>(QJsonValue(json.object()));
    if (json.isArray())
        return Vorlet::Result<QJsonValue>(QJsonValue(json.array()));
    return Vorlet::Result<QJsonValue>(QJsonValue());
}

std::optional<Vorlet::Result<>> forwardToDaemon(const CommandRequest &request, const QString &path,
                                                const ByteSink &sink)
{
    return post(request, path, [&sink](const char *data, size_t size) { return sink(data, qsizetype(size)); });
}

} // namespace IpfsNode
