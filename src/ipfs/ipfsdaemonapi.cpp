// The HTTP API client of IPFSDaemon.

#include "ipfsdaemon.h"

#include "ipfsdaemonlog.h"
#include "ipfspeers.h"
#include "ipfsresolved.h"
#include "replyfields.h"
#include "tr.h"

#include <QCoroNetworkReply>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

using namespace Qt::StringLiterals;

namespace Vorlet::Ipfs {

// Everything but letters, digits, "-._~" and the harmless "/" and ":" is percent-encoded, so
// that no value can add arguments ("&", "=") or change its own meaning ("+", "#").
static QByteArray encodedQueryPart(const QString &text)
{
    // For example, "a&b=c d" becomes "a%26b%3Dc%20d", while "/ipns/example.org" passes unchanged.
    return QUrl::toPercentEncoding(text, "/:"_ba);
}

// The arguments as a dictionary prints: ["key": "value", ...], or [:] when there are none.
static QString describeArguments(const QueryArguments &arguments)
{
    // The empty case needs its own text, because joining no pairs would print "[]".
    if (arguments.isEmpty())
        return u"[:]"_s;
    QStringList pairs;
    for (const auto &[key, value] : arguments)
        pairs.append(u'"' + key + u"\": \""_s + value + u'"');
    return u'[' + pairs.join(u", "_s) + u']';
}

QUrl IPFSDaemon::apiUrl(quint16 port, const QString &path, const QueryArguments &arguments)
{
    QByteArray text = "http://127.0.0.1:" + QByteArray::number(port) + "/api/v0/" + path.toUtf8();
    if (!arguments.isEmpty()) {
        QByteArrayList pairs;
        for (const auto &[key, value] : arguments)
            pairs.append(encodedQueryPart(key) + '=' + encodedQueryPart(value));
        text += '?' + pairs.join('&');
    }
    // The text is already percent-encoded and must be read as such; encoding it again would turn
    // "%26" into "%2526".
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

// Also used by IPFSState for its online probe. Qt takes the timeout in milliseconds, so 30 becomes
// 30000 and fractions such as 0.5 work. It limits the time without any data moving, not the length
// of the whole transfer.
QNetworkRequest IPFSDaemon::nodeRequest(const QUrl &url, double timeoutSeconds)
{
    QNetworkRequest request(url);
    // An answer tells the node's state at this moment, so it must neither come from a cache nor be
    // kept in one.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setTransferTimeout(int(timeoutSeconds * 1000));
    const QString version = QCoreApplication::applicationVersion();
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QString(u"Vorlet"_s + (version.isEmpty() ? QString() : u'/' + version)));
    return request;
}

namespace {
// Deleter for std::unique_ptr that leaves the deletion to the event loop. std::unique_ptr does not
// call it for null, so it needs no check.
struct DeleteLater
{
    void operator()(QObject *object) const { object->deleteLater(); }
};
} // namespace

// Answers the body of a 2xx reply and an error for everything else. The parameters are taken by
// value because the coroutine outlives the caller's expression while it is suspended; references
// could dangle.
QCoro::Task<Result<QByteArray>> IPFSDaemon::runAPICommand(QString path, QueryArguments arguments,
                                                          double timeoutSeconds)
{
    // Deleted later, never inside its own signal: abortPendingCalls() ends this call from
    // within QNetworkReply::abort(), which goes on using the reply after it has signalled.
    std::unique_ptr<QNetworkReply, DeleteLater> reply;
    {
        // The turn covers forming and sending the request; the wait for the answer is outside it.
        const ActorQueue::Turn turn = co_await m_queue.enter();
        // Port and shutdown flag are read only once the turn is held, since either may change
        // while the call waits in the queue.
        if (!m_apiPort)
            co_return ipfsError(path + u": no API port set up"_s);
        if (m_shuttingDown)
            co_return fail(ErrorCode::Cancelled, Tr::tr("The IPFS node did not answer."), path + u": the node is shutting down"_s);
        const QNetworkRequest request = nodeRequest(apiUrl(*m_apiPort, path, arguments), timeoutSeconds);
        reply.reset(m_network->sendCustomRequest(request, "POST"_ba));
        // From here until the reply has finished, abortPendingCalls() can find and end this call.
        m_pendingCalls.append(reply.get());
    }
    co_await reply.get();
    // After abortPendingCalls() the list is already empty, and this removes nothing.
    m_pendingCalls.removeAll(reply.get());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without an HTTP status no answer came at all: the connection failed, the time ran out or the
    // call was aborted.
    if (!status.isValid()) {
        // QNetworkReply::abort() also sets OperationCanceledError, so a call ended by
        // abortPendingCalls() before a status arrived is reported as Timeout too.
        const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError
                              || reply->error() == QNetworkReply::TimeoutError;
        co_return fail(timedOut ? ErrorCode::Timeout : ErrorCode::Network,
                       Tr::tr("The IPFS node did not answer."), path + u": "_s + reply->errorString());
    }
    if (status.toInt() < 200 || status.toInt() > 299)
        co_return ipfsAPIError(path + u": HTTP status "_s + QString::number(status.toInt()));
    const QByteArray body = reply->readAll();
    // This block only logs. A body that is not text is left out of the log but still returned, as
    // the callers do their own parsing.
    if (const std::optional<QString> text = utf8Text(body)) {
        if (path == u"swarm/peers"_s) {
            const auto peers = ReplyFields::parseObject(body, "IPFSPeers").and_then(ipfsPeersFromJson);
            if (peers) {
                qCDebug(lcIPFSDaemon).noquote()
                    << u"IPFS API Response for swarm/peers: "_s + QString::number(peers->count()) + u" peers"_s;
            }
        } else {
            qCDebug(lcIPFSDaemon).noquote()
                << u"IPFS API Response for "_s + path + u" / "_s + describeArguments(arguments) + u": "_s + *text;
        }
    }
    co_return body;
}

// Reaches only calls already sent. One still waiting for its turn is not in the list; it ends at
// the m_shuttingDown check in runAPICommand() if that flag is set by then.
void IPFSDaemon::abortPendingCalls()
{
    // Aborting finishes each reply at once, and its call goes on from there: take a copy first.
    const QList<QPointer<QNetworkReply>> pending = std::exchange(m_pendingCalls, {});
    // An abort runs the waiting code at once, which may destroy other replies; their QPointer is
    // then null and they are skipped.
    for (const QPointer<QNetworkReply> &reply : pending)
        if (reply)
            reply->abort();
}

QCoro::Task<Result<IPFSBandwidth>> IPFSDaemon::getBandwidthStats()
{
    qCInfo(lcIPFSDaemon) << "Getting IPFS bandwidth stats";
    const Result<QByteArray> body = co_await runAPICommand(u"stats/bw"_s, QueryArguments(), 30);
    if (!body) {
        qCCritical(lcIPFSDaemon).noquote()
            << u"Failed to get IPFS bandwidth stats: error when accessing IPFS API, cause: "_s
                   + describeError(body.error());
        co_return ipfsAPIError(u"stats/bw: "_s + describeError(body.error()));
    }
    // and_then() runs the second step only if the first succeeded, so the error is that of the
    // first step that failed.
    const Result<IPFSBandwidth> bandwidth =
        ReplyFields::parseObject(*body, "IPFSBandwidth").and_then(ipfsBandwidthFromJson);
    if (!bandwidth) {
        const auto error = ipfsAPIError(u"stats/bw: "_s + describeError(bandwidth.error()));
        qCCritical(lcIPFSDaemon).noquote()
            << u"Failed to get IPFS bandwidth stats: got error from API call, result: "_s + textOrByteCount(*body)
                   + u" error: "_s + describeError(bandwidth.error());
        qCCritical(lcIPFSDaemon).noquote()
            << u"Failed to get IPFS bandwidth stats: error when accessing IPFS API, cause: "_s
                   + describeError(error.value());
        co_return error;
    }
    co_return *bandwidth;
}

// Answers the path without its "/ipfs/" prefix: "/ipfs/bafy123/docs" gives "bafy123/docs".
// Failures at each stage are logged here and returned as API errors that name the command.
QCoro::Task<Result<QString>> IPFSDaemon::resolve(QString name)
{
    qCInfo(lcIPFSDaemon).noquote() << u"Resolving IPNS or DNSLink "_s + name;
    const QString failed = u"Failed to resolve IPNS or DNSLink "_s + name;
    const QueryArguments arguments{{u"arg"_s, name}};
    const Result<QByteArray> body = co_await runAPICommand(u"name/resolve"_s, arguments, 30);
    if (!body) {
        qCCritical(lcIPFSDaemon).noquote()
            << failed + u": error when accessing IPFS API, cause: "_s + describeError(body.error());
        co_return ipfsAPIError(u"name/resolve: "_s + describeError(body.error()));
    }
    const Result<IPFSResolved> resolved =
        ReplyFields::parseObject(*body, "IPFSResolved").and_then(ipfsResolvedFromJson);
    if (!resolved) {
        const auto error = ipfsAPIError(u"name/resolve: "_s + describeError(resolved.error()));
        qCCritical(lcIPFSDaemon).noquote()
            << failed + u": got error from API call, error: "_s + textOrByteCount(*body);
        qCCritical(lcIPFSDaemon).noquote()
            << failed + u": error when accessing IPFS API, cause: "_s + describeError(error.value());
        co_return error;
    }
    // The cut below relies on this prefix; any other path, such as one beginning "/ipns/", would
    // lose six characters that matter.
    if (!resolved->path.startsWith(u"/ipfs/"_s)) {
        qCCritical(lcIPFSDaemon).noquote()
            << failed + u": unknown result from API call, got "_s + textOrByteCount(*body);
        co_return ipfsAPIError(u"name/resolve: unexpected path "_s + resolved->path);
    }
    co_return resolved->path.mid(6);
}

// The status alone decides; the body is not read. Pinning may make the node fetch the content
// first, hence 120 seconds where the queries above allow 30. The error of runAPICommand() is
// passed on without a log entry here.
QCoro::Task<Result<>> IPFSDaemon::pin(QString cid)
{
    qCInfo(lcIPFSDaemon).noquote() << u"Pinning "_s + cid;
    const QueryArguments arguments{{u"arg"_s, cid}};
    const Result<QByteArray> body = co_await runAPICommand(u"pin/add"_s, arguments, 120);
    if (!body)
        co_return fail(body.error());
    co_return {};
}

// Works like pin(): a refusal by the node arrives as a status outside 2xx and is returned as an
// error.
QCoro::Task<Result<>> IPFSDaemon::unpin(QString cid)
{
    qCInfo(lcIPFSDaemon).noquote() << u"Unpinning "_s + cid;
    const QueryArguments arguments{{u"arg"_s, cid}};
    const Result<QByteArray> body = co_await runAPICommand(u"pin/rm"_s, arguments, 120);
    if (!body)
        co_return fail(body.error());
    co_return {};
}

} // namespace Vorlet::Ipfs
