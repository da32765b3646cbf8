/*
 * Sends requests through the calling thread's network manager, suspends the coroutine until the
 * reply is complete and copies the outcome into a plain HttpExchange, so callers do not manage a
 * QNetworkReply. The remaining functions prepare requests, put together or check URLs, and format
 * JSON. Those that return a QUrl signal refusal with an empty one, to be tested before a request
 * is built.
 */
#include "httpexchange.h"

#include <model/ipfsgateway.h>
#include <platform/threadnetwork.h>

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopedPointer>

#include <memory>

using namespace Qt::StringLiterals;

namespace Vorlet::Publish {

static HttpExchange finished(QNetworkReply &reply)
{
    HttpExchange result;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.errorString = reply.errorString();
    // Tested before the error, because Qt reports statuses such as 404 as errors too, and those
    // are still answers.
    if (status.isValid()) {
        result.answered = true;
        result.status = status.toInt();
    } else if (reply.error() == QNetworkReply::NoError) {
        result.answered = true; // a reply, but not an HTTP one
    }
    result.body = reply.readAll();
    return result;
}

QCoro::Task<HttpExchange> exchange(QNetworkRequest request, QByteArray verb, QByteArray body,
                                   int timeoutMs)
{
    if (timeoutMs > 0)
        request.setTransferTimeout(timeoutMs);
    std::unique_ptr<QNetworkReply> reply(
        body.isEmpty() ? threadNetwork().sendCustomRequest(request, verb)
                       : threadNetwork().sendCustomRequest(request, verb, body));
    co_await reply.get();
    co_return finished(*reply);
}

QCoro::Task<HttpExchange> fetchUntilQuit(QNetworkRequest request)
{
    // Deleted later: the abort at quit resumes this inside the reply's own finished signal.
    const QScopedPointer<QNetworkReply, QScopedPointerDeleteLater> reply(threadNetwork().get(request));
    // With the reply as receiver, the connection disappears together with it.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, reply.get(),
                     &QNetworkReply::abort);
    co_await reply.get();
    // abort() ends the reply with this error, which sets quitting apart from ordinary failures;
    // those go through finished().
    if (reply->error() != QNetworkReply::OperationCanceledError)
        co_return finished(*reply);
    HttpExchange ended;
    ended.errorString = reply->errorString();
    ended.endedByQuit = true;
    co_return ended;
}

QNetworkRequest prewarmRequest(const QUrl &publicUrl)
{
    const QUrl gateway = userServiceUrl(Model::IPFSGateways::prewarmGatewayAddress());
    if (gateway.isEmpty() || publicUrl.host().isEmpty())
        return QNetworkRequest(publicUrl);
    // For a public address with host "site", port 8443 and path "/a", the request goes to "/a" on
    // the gateway with the header "Host: site:8443". A path of the gateway's own is replaced, and
    // a port of -1 means the address names none.
    QUrl url = gateway;
    url.setPath(publicUrl.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    url.setQuery(publicUrl.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    QNetworkRequest request(url);
    QString host = publicUrl.host(QUrl::FullyEncoded);
    if (publicUrl.port() != -1)
        host += u':' + QString::number(publicUrl.port());
    request.setRawHeader("Host"_ba, host.toUtf8());
    return request;
}

QNetworkRequest bearerJsonRequest(const QUrl &url, const QString &token)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type"_ba, "application/json"_ba);
    request.setRawHeader("Authorization"_ba, "Bearer "_ba + token.toUtf8());
    return request;
}

QUrl serviceUrl(const QUrl &base, const QString &path, const QString &query)
{
    // "/api/" followed by "/v1/x" becomes "/api/v1/x"; without the chop there would be a double
    // slash. TolerantMode keeps existing escapes, where DecodedMode would turn "%2F" into "%252F".
    QString basePath = base.path(QUrl::FullyEncoded);
    if (basePath.endsWith(u'/'))
        basePath.chop(1);
    QUrl url = base;
    url.setPath(basePath + path, QUrl::TolerantMode);
    // A null query keeps the one `base` may have, while an empty but non-null one replaces it.
    if (!query.isNull())
        url.setQuery(query, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    return url;
}

QUrl userServiceUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    if (url.scheme() == u"https"_s)
        return url;
    const bool loopback = url.host() == u"localhost"_s || QHostAddress(url.host()).isLoopback();
    return url.scheme() == u"http"_s && loopback ? url : QUrl();
}

QString prettyJson(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isNull())
        return u"unknown"_s;
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

} // namespace Vorlet::Publish
