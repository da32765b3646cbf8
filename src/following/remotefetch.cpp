/*
 * Performs one HTTP GET on the calling thread's network manager and turns its outcome into a
 * RemoteReply or an Error. Signal handlers watch redirects, size, the wait for headers and writes
 * to the sink; each notes its reason in a shared string, and those that must stop the transfer
 * then abort the reply. The coroutine waits for the end and reads those notes in a fixed order
 * before it looks at the status and body.
 */
#include "remotefetch.h"

#include "remoteurl.h"
#include "tr.h"

#include <platform/remotehost.h>
#include <platform/threadnetwork.h>

#include <QCoroNetworkReply>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;

namespace Vorlet::Following {

static constexpr int maxRedirects = 10;

static tl::unexpected<Error> networkFailure(const QUrl &url, const QString &why)
{
    // The message shows just the host; the detail carries the address without user info and query,
    // where credentials or tokens may sit.
    return fail(VorletError::NetworkError, ErrorCode::Network,
                Tr::tr("The site at \"%1\" could not be reached.").arg(url.host()),
                url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery) + u": "_s + why);
}

QCoro::Task<Result<RemoteReply>> fetchRemote(QUrl url, qint64 maxBytes)
{
    // The transfer limit bounds each quiet spell; the whole exchange gets a little longer.
    co_return co_await fetchRemote(std::move(url), FetchLimits{maxBytes, transferTimeoutMs + 5'000,
                                                               transferTimeoutMs + 5'000});
}

static bool isSuccessStatus(const QNetworkReply *reply)
{
    // With no status the attribute converts to 0, which counts as no success.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299;
}

QCoro::Task<Result<RemoteReply>> fetchRemote(QUrl url, FetchLimits limits, QIODevice *sink)
{
    const qint64 maxBytes = limits.maxBytes;
    if (!RemoteUrl::isFetchable(url))
        co_return networkFailure(url, u"only http and https addresses are fetched"_s);
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    request.setMaximumRedirectsAllowed(maxRedirects);
    // Under this policy Qt holds each redirect until the reply's redirectAllowed() signal, so the
    // handler below can have the target checked before it is requested.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, "Vorlet"_ba);
    std::unique_ptr<QNetworkReply> reply(threadNetwork().get(request));
    QNetworkReply *raw = reply.get();
    // Shared, because the handlers and the redirect callback each keep their own copy, which stays
    // valid whatever the order they end in.
    auto refusal = std::make_shared<QString>();
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, refusal, url](const QUrl &target) {
        RemoteHost::verifyRedirect(QPointer<QNetworkReply>(raw), url, target,
                                   [refusal] { *refusal = u"a redirect to a refused address"_s; });
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                     [raw, refusal, maxBytes](qint64 received, qint64 total) {
                         // `total` is -1 while the length is unknown; an announced length over the
                         // limit stops the transfer before that much has come.
                         if (received > maxBytes || total > maxBytes) {
                             *refusal = u"the reply is larger than the limit"_s;
                             // Aborting finishes the reply and so ends the wait below; the reason
                             // has to be noted before it.
                             raw->abort();
                         }
                     });
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    QObject::connect(&connectTimer, &QTimer::timeout, raw, [raw, refusal] {
        *refusal = u"no answer in time"_s;
        raw->abort();
    });
    // The arrival of headers ends the connect limit; from then on the transfer and total limits
    // apply.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &connectTimer, &QTimer::stop);
    connectTimer.start(limits.connectTimeoutMs);
    auto writeFailed = std::make_shared<bool>(false);
    if (sink) {
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, sink, refusal, writeFailed] {
            // The chunk is taken even when it is dropped, so an error page's body does not pile up
            // in the reply.
            const QByteArray chunk = raw->readAll();
            if (!isSuccessStatus(raw) || !refusal->isEmpty())
                return;
            // A short write counts as a failure too, since the saved file would lack bytes.
            if (sink->write(chunk) != chunk.size()) {
                *writeFailed = true;
                *refusal = sink->errorString();
                raw->abort();
            }
        });
    }
    co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(limits.totalTimeoutMs));
    // A failed write also fills `refusal`, so it is tested first; otherwise a full disk would be
    // reported as an unreachable site.
    if (*writeFailed)
        co_return fail(ErrorCode::Io, Tr::tr("The download could not be saved."), *refusal);
    if (!refusal->isEmpty())
        co_return networkFailure(url, *refusal);
    // The wait also returns when its time is up, with the reply still running.
    if (!raw->isFinished()) {
        raw->abort();
        co_return networkFailure(url, u"no reply in time"_s);
    }
    // No status means that no HTTP answer came; a 404 has one and goes on as a reply.
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return networkFailure(url, raw->errorString());
    RemoteReply out;
    out.status = status.toInt();
    const QString contentType = raw->header(QNetworkRequest::ContentTypeHeader).toString();
    // "text/html; charset=utf-8" becomes "text/html".
    const QString mime = contentType.section(u';', 0, 0).trimmed();
    if (!mime.isEmpty())
        out.mimeType = mime;
    if (sink) {
        // Bytes still buffered after the last readyRead are written here, under the same 2xx rule.
        const QByteArray rest = raw->readAll();
        if (out.isSuccess() && sink->write(rest) != rest.size())
            co_return fail(ErrorCode::Io, Tr::tr("The download could not be saved."), sink->errorString());
        co_return out;
    }
    out.body = raw->readAll();
    // The handler above judges reported progress, this the bytes actually held; a body of exactly
    // `maxBytes` passes.
    if (out.body.size() > maxBytes)
        co_return networkFailure(url, u"the reply is larger than the limit"_s);
    co_return out;
}

} // namespace Vorlet::Following
