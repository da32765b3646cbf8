#pragma once

#include <model/helpers.h>

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>

class QNetworkAccessManager;

namespace Vorlet::Publish {

// What came back from one request to an outside service. `answered` is false when the request
// failed at the transport level (no reply at all); `status` is 0 for a reply that is not HTTP.
struct HttpExchange
{
    bool answered = false;
    int status = 0;
    QByteArray body;
    QString errorString;
    bool endedByQuit = false; // see fetchUntilQuit
};


// Sends one request and waits for the whole reply. `timeoutMs` 0 keeps the platform's default.
// Callers name the request first: g++ 12 may destroy a temporary made inside a co_await
// expression twice (seen with brace lists and conditional expressions).
QCoro::Task<HttpExchange> exchange(QNetworkRequest request, QByteArray verb, QByteArray body = {},
                                   int timeoutMs = 0);

// A GET whose answer nothing waits for (a gateway prewarm): it ends when the program quits,
// with `endedByQuit`, instead of being left waiting on a server for ever. Any HTTP answer counts
// as answered, as it would for a browser.
QCoro::Task<HttpExchange> fetchUntilQuit(QNetworkRequest request);

// The prewarm's request for a public address. With a prewarm gateway in the settings it goes to
// that gateway, asking for the address's host (the Host header) and path, as a gateway serving
// names by host expects; without one, or with one that is neither https nor http on loopback,
// it goes to the address itself.
QNetworkRequest prewarmRequest(const QUrl &publicUrl);

// A request to a service that takes a bearer token and JSON, as the pinning and name services do.
QNetworkRequest bearerJsonRequest(const QUrl &url, const QString &token);

// `base` (a service origin, maybe with a path) followed by `path` and `query`, both already
// percent-encoded; an empty URL when no valid one can be formed.
QUrl serviceUrl(const QUrl &base, const QString &path, const QString &query = {});
// A URL typed by the user, as one the clients may call: https, or http to a loopback host;
// anything else (file:, http to another machine, no host) gives an empty URL.
QUrl userServiceUrl(const QString &text);
// `text` percent-encoded as one path segment or query value ("/", "&", "#" included).
using Model::percentEncoded;

// The reply serialised again as pretty-printed JSON text, or "unknown".
QString prettyJson(const QByteArray &body);

} // namespace Vorlet::Publish
