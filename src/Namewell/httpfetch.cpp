/*
 * Carries one HTTP request from address to result as a coroutine. httpGetBody parses the address,
 * checks it where asked, and goes through httpSend, whose reply it reduces to a body or nothing.
 * While httpSend waits, signal handlers leave their verdict in two shared flags. These are read
 * before the reply's own state, because a reply aborted by a handler also counts as finished.
 */
#include "httpfetch.h"

#include <platform/remotehost.h>
#include <platform/threadnetwork.h>

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;

namespace Vorlet::Namewell {

QCoro::Task<NameResult<HttpReply>> httpSend(QNetworkRequest request, QByteArray verb,
                                            QByteArray body, qint64 maxBytes, std::optional<QUrl> checkedFrom)
{
    // Qt's timeout counts time without any bytes moving, so a slow but steady transfer does not
    // trip it; the wait further down bounds the whole request.
    request.setTransferTimeout(transferTimeoutMs);
    // Under this policy Qt follows a redirect only once redirectAllowed() is emitted on the reply,
    // which leaves the choice to the check connected below.
    if (checkedFrom)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // Qt's default agent is "Mozilla/5.0", which the IPFS node's API rightly refuses as a browser
    // without an origin; the program names itself instead.
    if (!request.hasRawHeader("User-Agent"_ba))
        request.setHeader(QNetworkRequest::UserAgentHeader, "Vorlet"_ba);
    QNetworkAccessManager &network = threadNetwork();
    // data: URLs are served by get() only. Other verbs always carry a body, empty or not, so that
    // a body-less POST still says "Content-Length: 0"; the custom form needs no content type.
    std::unique_ptr<QNetworkReply> reply(verb == "GET"_ba ? network.get(request)
                                                          : network.sendCustomRequest(request, verb, body));
    // Shared rather than captured by reference, so that a callback held longer than this
    // coroutine's frame still writes to live memory.
    auto tooLarge = std::make_shared<bool>(false);
    auto refused = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.get();
    if (checkedFrom) {
        QObject::connect(raw, &QNetworkReply::redirected, raw, [raw, refused, origin = *checkedFrom](const QUrl &target) {
            RemoteHost::verifyRedirect(QPointer<QNetworkReply>(raw), origin, target, [refused] { *refused = true; });
        });
    }
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                     [raw, tooLarge, maxBytes](qint64 received, qint64 total) {
                         // An unknown total is -1 and never trips this. A declared length does so
                         // early: with maxBytes 1048576 and a total of 5000000 the transfer stops
                         // at the first report. The flag is set before abort(), which itself makes
                         // the reply finish.
                         if (received > maxBytes || total > maxBytes) {
                             *tooLarge = true;
                             raw->abort();
                         }
                     });
    // 65 s in all; the 5 s on top let Qt's own timeout report first when the server stays silent.
    co_await qCoro(raw).waitForFinished(std::chrono::milliseconds(transferTimeoutMs + 5'000));
    const QString where = request.url().toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
    // Must come before the status is looked at: an aborted reply can still carry status 200 and
    // would pass below with a cut-off body.
    if (*tooLarge)
        co_return nameFail(NameError::Kind::TooLarge, where + u": the reply is too large"_s);
    if (*refused) {
        // A redirect not taken is the reply that asked for it, which has no body.
        HttpReply redirect;
        redirect.isHttp = true;
        redirect.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Keeps the promise of a 3xx reply: 302 stays 302, while a missing status reads as 0 and
        // becomes 300.
        if (redirect.status < 300 || redirect.status > 399)
            redirect.status = 300;
        co_return redirect;
    }
    if (!raw->isFinished()) {
        raw->abort();
        co_return nameFail(NameError::Kind::Transport, where + u": no reply in time"_s);
    }
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    HttpReply out;
    out.isHttp = status.isValid();
    out.status = status.toInt();
    // Qt sets error() for statuses such as 404 too, so it counts only when no status arrived. A
    // data: URL has neither and goes on to its body.
    if (!out.isHttp && raw->error() != QNetworkReply::NoError)
        co_return nameFail(NameError::Kind::Transport, where + u": "_s + raw->errorString());
    out.body = raw->readAll();
    // Measures what was really read, whatever the progress signals reported; a body of exactly
    // maxBytes passes.
    if (out.body.size() > maxBytes)
        co_return nameFail(NameError::Kind::TooLarge, where + u": the reply is too large"_s);
    co_return out;
}

QCoro::Task<NameResult<std::optional<QByteArray>>> httpGetBody(QString url, qint64 maxBytes,
                                                               std::optional<QUrl> checkedFrom)
{
    const QUrl target(url, QUrl::StrictMode);
    if (!target.isValid())
        co_return std::nullopt;
    const QString scheme = target.scheme().toLower();
    // Covers the first address only; checkedFrom is handed on to httpSend so that redirects are
    // checked there.
    if (checkedFrom && (scheme == u"http"_s || scheme == u"https"_s)) {
        const bool allowed = co_await RemoteHost::mayFetch(*checkedFrom, target);
        if (!allowed)
            co_return std::nullopt;
    }
    const NameResult<HttpReply> reply = co_await httpSend(QNetworkRequest(target), "GET"_ba, {}, maxBytes, checkedFrom);
    if (!reply)
        co_return nameFail(reply.error());
    // The 3xx that httpSend makes of a refused redirect ends here as nothing, not as a failure.
    if (!reply->isSuccess())
        co_return std::nullopt;
    co_return reply->body;
}

} // namespace Vorlet::Namewell
