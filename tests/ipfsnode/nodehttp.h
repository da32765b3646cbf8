#pragma once

// One HTTP request to a node server on loopback and its reply, for the tests that speak to the
// RPC API or the gateway.

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>

struct Reply
{
    int status = 0; // 0: no reply within the time
    QByteArray body;
    httplib::Headers headers;
    QByteArray header(const char *name) const
    {
        const auto it = headers.find(name);
        return it == headers.end() ? QByteArray() : QByteArray::fromStdString(it->second);
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

inline Reply request(int port, const QByteArray &method, const QByteArray &target,
                     const httplib::Headers &headers = {}, int timeoutSeconds = 30)
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(timeoutSeconds));
    client.set_connection_timeout(std::chrono::seconds(timeoutSeconds));
    httplib::Result result = method == "POST" ? client.Post(target.toStdString(), headers, "", "")
                             : method == "HEAD" ? client.Head(target.toStdString(), headers)
                             : method == "PUT"  ? client.Put(target.toStdString(), headers, "", "")
                                                : client.Get(target.toStdString(), headers);
    if (!result)
        return {};
    return {result->status, QByteArray::fromStdString(result->body), result->headers};
}
