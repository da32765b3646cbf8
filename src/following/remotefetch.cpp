#include "remotefetch.h"

#include "remoteurl.h"
#include "tr.h"

#include <platform/threadnetwork.h>

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

using namespace Qt::StringLiterals;

namespace Vorlet::Following {

static constexpr int maxRedirects = 10;

static tl::unexpected<Error> networkFailure(const QUrl &url, const QString &why)
{
    return fail(VorletError::NetworkError, ErrorCode::Network,
                Tr::tr("The site at \"%1\" could not be reached.").arg(url.host()),
                url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery) + u": "_s + why);
}

QCoro::Task<Result<RemoteReply>> fetchRemote(QUrl url, qint64 maxBytes)
{
    if (!RemoteUrl::isFetchable(url))
        co_return networkFailure(url, u"only http and https addresses are fetched"_s);
    QNetworkRequest request(url);
    request.setTransferTimeout(transferTimeoutMs);
    request.setMaximumRedirectsAllowed(maxRedirects);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, "Vorlet"_ba);
    std::unique_ptr<QNetworkReply> reply(threadNetwork().get(request));
    QNetworkReply *raw = reply.get();
    auto refusal = std::make_shared<QString>();
    QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, refusal](const QUrl &target) {
        if (RemoteUrl::isFetchable(target)) {
            Q_EMIT raw->redirectAllowed();
            return;
        }
        *refusal = u"a redirect to a refused address"_s;
        raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                     [raw, refusal, maxBytes](qint64 received, qint64 total) {
                         if (received > maxBytes || total > maxBytes) {
                             *refusal = u"the reply is larger than the limit"_s;
                             raw->abort();
                         }
                     });
    co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(transferTimeoutMs + 5'000));
    if (!refusal->isEmpty())
        co_return networkFailure(url, *refusal);
    if (!raw->isFinished()) {
        raw->abort();
        co_return networkFailure(url, u"no reply in time"_s);
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        co_return networkFailure(url, raw->errorString());
    RemoteReply out;
    out.status = status.toInt();
    const QString contentType = raw->header(QNetworkRequest::ContentTypeHeader).toString();
    const QString mime = contentType.section(u';', 0, 0).trimmed();
    if (!mime.isEmpty())
        out.mimeType = mime;
    out.body = raw->readAll();
    if (out.body.size() > maxBytes)
        co_return networkFailure(url, u"the reply is larger than the limit"_s);
    co_return out;
}

} // namespace Vorlet::Following
